/*
 * Tests the Qt and system side of the program on three levels: plain functions called with tables
 * of input, locks and windows used inside this process, and the built program started as a child
 * through QProcess. Child runs are judged from outside, by exit code, output streams and picture
 * files, which are looked at only after the child has ended. Scratch files go into a fresh
 * QTemporaryDir, so a test starts from an empty folder. The one test that changes this process's
 * own environment puts it back, because later tests and their children inherit it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/DialogTemplates.h"
#include "platform/config/InstalledConfig.h"
#include "platform/qt/ByteText.h"
#include "platform/qt/CommandLine.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/FileDialogFilter.h"
#include "platform/qt/FlockInstanceLock.h"
#include "platform/qt/QtDesktopLauncher.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/Screenshots.h"
#include "platform/sim/SimulatedModule.h"
#include "support/DialogFixture.h"

namespace tavrel {
namespace {

TEST(ByteTextTest, ValidUtf8IsReadAsUtf8AndEveryOtherByteAsLatin1) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  // The broken sequences come out as one character per byte: B5 FF becomes U+00B5 U+00FF. ED A0 80
  // would decode to U+D800, which UTF-8 forbids, so it becomes three characters instead. The zero
  // byte needs the explicit length 2, since a string built from the bare literal would end before
  // it.
  const Case cases[] = {
      {"SFP", QStringLiteral("SFP")},
      {"读A0", QString::fromUtf8("读A0")},
      {"\xB5\xFF", QString::fromUtf8("µÿ")},
      {"A\xE8\xAF", QString::fromUtf8("Aè¯")},               // a cut-off sequence
      {"\xC0\xAF", QString::fromUtf8("À¯")},                 // an overlong slash
      {"\xED\xA0\x80", QString::fromUtf8("í\u00A0\u0080")},  // a surrogate
      {std::string("\0x", 2), QString(QChar(0)) + QLatin1Char('x')},
  };
  for (const Case& c : cases) EXPECT_EQ(TextFromBytes(c.bytes), c.shown) << c.bytes;
}

TEST(FileDialogFilterTest, PipeListsBecomeQtFiltersInTheSameOrder) {
  EXPECT_EQ(QtFileFilters("Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat||"),
            (std::vector<std::string>{"Bin Files (*.bin)", "Dat Files (*.dat)"}));
  // Patterns the description does not show are appended, so Qt filters by them.
  EXPECT_EQ(QtFileFilters("Code files|*.bin;*.BIN||"),
            std::vector<std::string>{"Code files (*.bin *.BIN)"});
  EXPECT_TRUE(QtFileFilters("").empty());
  // Two semicolons are the separator QFileDialog expects between filters in a single string.
  EXPECT_EQ(JoinQtFileFilters({"Bin Files (*.bin)", "Dat Files (*.dat)"}),
            "Bin Files (*.bin);;Dat Files (*.dat)");
}

TEST(DesktopEntryTest, ExecLineComesFromTheMainGroupOnly) {
  // The carriage return before the line end must not stay in the command, while the %u placeholder
  // is kept for the caller.
  EXPECT_EQ(DesktopEntryExec("[Desktop Entry]\nName=Firefox\nExec=firefox-esr %u\r\n"),
            "firefox-esr %u");
  // A localised key such as Exec[de] does not count as Exec even when it comes first, and blanks
  // around the equals sign are dropped. The Exec of the later group must not replace the one
  // already found.
  EXPECT_EQ(DesktopEntryExec("[Desktop Entry]\nExec[de]=x\nExec = /usr/bin/browser --new %U\n"
                             "[Desktop Action new]\nExec=other\n"),
            "/usr/bin/browser --new %U");
  EXPECT_EQ(DesktopEntryExec("[Desktop Action new]\nExec=other\n"), std::nullopt);
  // An empty command gives the same answer as a missing one, so a caller has one case to handle.
  EXPECT_EQ(DesktopEntryExec("[Desktop Entry]\nExec=\n"), std::nullopt);
}

TEST(DialogUnitsTest, CornersAreConvertedWithTheFontsBaseUnits) {
  const DialogBaseUnits units{7, 14};
  // Both corners are scaled by 7/4 and 14/8 and cut to whole pixels, and the size is their
  // difference. Left is 3*7/4 = 5 and right is 256*7/4 = 448, so the width is 443, where scaling
  // 253 alone would give 442. Top is 154*14/8 = 269 and bottom is 308*14/8 = 539, so the height is
  // 270.
  EXPECT_EQ(DialogUnitsToPixels(3, 154, 253, 154, units), QRect(5, 269, 443, 270));
  // The real font differs between machines, so only lower bounds are checked here and no exact
  // numbers.
  const DialogBaseUnits measured = BaseUnitsOf(DialogFont(9));
  EXPECT_GT(measured.x, 0);
  EXPECT_GE(measured.y, QFontMetrics(DialogFont(9)).ascent());
}

// Gives each lock test an empty folder of its own, so no lock of a running copy or of another test
// gets in the way. The name holds blanks and an exclamation mark, which a lock file name has to
// replace.
class FlockInstanceLockTest : public ::testing::Test {
 protected:
  QTemporaryDir directory;
  const std::string name = "Nolo Tools is running!";
};

TEST_F(FlockInstanceLockTest, LockFileNameIsTheSanitisedLockName) {
  FlockInstanceLock lock(directory.path().toStdString());
  EXPECT_EQ(lock.LockPath(name),
            directory.path().toStdString() + "/tavrel-Nolo_Tools_is_running_.lock");
}

// One place per user: copies started with and without a runtime folder, or
// with another $HOME, must find each other's lock.
TEST_F(FlockInstanceLockTest, UserLockIsInOnePlaceWhateverTheEnvironment) {
  // qgetenv returns a null array for a variable that is not set and an empty one for a variable
  // set to nothing. The restoring code below relies on that difference.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray home = qgetenv("HOME");
  qputenv("XDG_RUNTIME_DIR", directory.path().toLocal8Bit());
  qputenv("HOME", "/nonexistent");
  const std::string withEnvironment = FlockInstanceLock().LockPath(name);
  qunsetenv("XDG_RUNTIME_DIR");
  qunsetenv("HOME");
  const std::string without = FlockInstanceLock().LockPath(name);
  qputenv("XDG_RUNTIME_DIR", runtime);
  qputenv("HOME", home);
  // Putting back a null array leaves the variable set but empty, so one that was absent at the
  // start has to be removed again.
  if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  if (home.isNull()) qunsetenv("HOME");

  EXPECT_EQ(withEnvironment, without);
}

// What someone else planted is never followed, and the copy does not start
// without its lock.
TEST_F(FlockInstanceLockTest, LinksAreNotFollowedAndAFolderOpenToOthersIsClosed) {
  const std::string root = directory.path().toStdString();
  const std::string victim = root + "/victim";
  ASSERT_EQ(::mkdir((root + "/real").c_str(), 0700), 0);
  // The link leads to a folder that is itself acceptable, owned by us with mode 0700, so the
  // refusal can only come from the link.
  ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/linked").c_str()), 0);
  EXPECT_FALSE(FlockInstanceLock(root + "/linked").Acquire(name)) << "a linked lock folder";
  // The refused attempt must not have created a lock file in the folder behind the link either.
  EXPECT_FALSE(
      QFile::exists(QString::fromStdString(FlockInstanceLock(root + "/real").LockPath(name))));

  // The link points to a file that does not exist yet. An open that followed it would create that
  // file, which is what the check on the victim would notice.
  ASSERT_EQ(::symlink(victim.c_str(), FlockInstanceLock(root + "/real").LockPath(name).c_str()), 0);
  EXPECT_FALSE(FlockInstanceLock(root + "/real").Acquire(name)) << "a linked lock file";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(victim)));

  ASSERT_EQ(::mkdir((root + "/open").c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask, so chmod is needed to get exactly 0777.
  ASSERT_EQ(::chmod((root + "/open").c_str(), 0777), 0);
  // A folder of our own with too wide a mode is not refused: Acquire narrows it to 0700 and goes
  // on. The mask below strips the file type bits from the mode.
  EXPECT_TRUE(FlockInstanceLock(root + "/open").Acquire(name));
  struct stat status {};
  ASSERT_EQ(::stat((root + "/open").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(FlockInstanceLockTest, FolderOfAnotherUserIsNotTrusted) {
  // Changing the owner of a folder needs root, so for other users the case is skipped and not
  // reported as failed.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const std::string folder = directory.path().toStdString() + "/theirs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The mode stays 0700 and root could write here regardless, so a refusal has to come from
  // looking at the owner.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(FlockInstanceLock(folder).Acquire(name));
}

// Two pipes keep the processes in step. The child reports through "held" whether it got the lock,
// then waits on "release" until the parent closes its end. That way the parent tries once while
// the lock is surely held and once after the child is gone.
TEST_F(FlockInstanceLockTest, AnotherProcessHoldingTheLockRefusesUsUntilItDies) {
  int held[2];
  int release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string folder = directory.path().toStdString();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child first closes its copy of the writing end, or its own read would never see
  // end-of-file. It leaves through _exit, which runs no destructors: the shared temporary folder
  // is not deleted under the parent, and the lock ends with the process and not through its
  // object.
  if (child == 0) {
    ::close(release[1]);
    // Created after the fork, so the parent has no share in this lock and competes for it like any
    // other process.
    FlockInstanceLock lock(folder);
    const char granted = lock.Acquire(name) ? 'y' : 'n';
    (void)!::write(held[1], &granted, 1);
    char stop = 0;
    (void)!::read(release[0], &stop, 1);  // hold the lock until told to end
    ::_exit(0);
  }
  ::close(held[1]);
  ::close(release[0]);
  char granted = 0;
  // Blocks until the child has answered. If the child died first, the read would return 0 instead
  // of hanging, because the parent has closed its own writing end.
  ASSERT_EQ(::read(held[0], &granted, 1), 1);
  EXPECT_EQ(granted, 'y');
  EXPECT_FALSE(FlockInstanceLock(folder).Acquire(name));

  ::close(release[1]);  // the child reads end-of-file and exits
  int status = 0;
  // Waiting for the child's end matters: before it, the lock could still be held and the next
  // Acquire would fail by chance.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(FlockInstanceLock(folder).Acquire(name));
  ::close(held[0]);
}

// A file that cannot be opened gives the same empty string as an empty file. The callers look for
// text that is not empty, so a missing file fails their checks.
std::string FileText(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The program, the run command that installs the file and the README must
// name one and the same file, or the administrator's values go unread.
TEST(InstalledConfigTest, ProgramReadsTheFileTheRunCommandInstallsAndTheReadmeNames) {
  const std::string path = InstalledConfigPath();
  // The path must follow the source name after a single blank, as source and target of one
  // command, so a mention elsewhere in the script does not count.
  EXPECT_NE(FileText(TAVREL_SOURCE_DIR "/scripts/run.sh").find("config/tavrel.conf " + path),
            std::string::npos);
  // The backquotes on both sides make sure the whole path is named and not just the start of a
  // longer one.
  EXPECT_NE(FileText(TAVREL_SOURCE_DIR "/README.md").find("`" + path + "`"), std::string::npos);
}

TEST(CommandLineTest, DemoTypeInAnyLetterCaseAndUnknownNamesRefusedWithTheChoices) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> demo;
    std::optional<std::string> pictures;
    // Zero in this table means that parsing succeeded and the program goes on to run; the mistakes
    // listed give 2.
    int exitCode;  // when the program ends at once
    // The defaults let short rows leave out the last two members. An empty errorHas is found in
    // any text.
    std::optional<std::string> simFile = std::nullopt;
    // A mistake's text names what is wrong.
    std::string errorHas = "";
  };
  // A bare --demo means SFP, and so does --screenshot without --demo. A module name comes back in
  // capitals whatever was typed, and a board file comes back without its "sim:" prefix.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, 0},
      {{"--demo"}, "SFP", std::nullopt, 0},
      {{"--demo", "qsfp"}, "QSFP", std::nullopt, 0},
      {{"--demo", "Xfp", "--screenshot", "pictures"}, "XFP", "pictures", 0},
      {{"--screenshot", "pictures"}, "SFP", "pictures", 0},
      {{"--board", "sim:/tmp/m.bin"}, std::nullopt, std::nullopt, 0, "/tmp/m.bin"},
      {{"--demo", "FOO"}, std::nullopt, std::nullopt, 2, {}, "\"FOO\""},
      {{"--screenshot"}, std::nullopt, std::nullopt, 2, {}, "--screenshot needs the folder"},
      {{"--bogus"}, std::nullopt, std::nullopt, 2, {}, "unknown option \"--bogus\""},
      {{"stray"}, std::nullopt, std::nullopt, 2, {}, "unexpected argument \"stray\""},
      {{"--board"}, std::nullopt, std::nullopt, 2, {}, "--board takes sim:FILE"},
      {{"--board", "/dev/hidraw0"}, std::nullopt, std::nullopt, 2, {}, "--board takes sim:FILE"},
      {{"--board", "sim:m", "--demo"}, std::nullopt, std::nullopt, 2, {}, "cannot be combined"},
  };
  for (const Case& c : cases) {
    // The parser expects the program's name in front, as in argv, so the row's own arguments start
    // at index 1.
    std::vector<std::string> arguments = {"tavrel"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLineOutcome outcome = ParseCommandLine(arguments);
    ASSERT_EQ(outcome.run.has_value(), c.exitCode == 0);
    if (outcome.run) {
      EXPECT_EQ(outcome.run->demoModule, c.demo);
      EXPECT_EQ(outcome.run->screenshotDirectory, c.pictures);
      EXPECT_EQ(outcome.run->simulatedBoardFile, c.simFile);
    } else {
      EXPECT_EQ(outcome.exitCode, c.exitCode);
      EXPECT_TRUE(outcome.isError);
      EXPECT_TRUE(outcome.text.starts_with("tavrel: ")) << outcome.text;
      EXPECT_NE(outcome.text.find(c.errorHas), std::string::npos) << outcome.text;
    }
  }
  EXPECT_NE(ParseCommandLine({"tavrel", "--demo", "FOO"}).text.find("SFP, XFP, QSFP"),
            std::string::npos);
}

// The program's environment emptied, as over SSH without any display, with
// only `extra` set (the sanitizers' options are kept).
QProcessEnvironment EmptiedEnvironment(const QStringList& extra) {
  // A default-constructed environment is empty and not a copy of the current one, so DISPLAY,
  // WAYLAND_DISPLAY and HOME are absent unless passed in.
  QProcessEnvironment environment;
  const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const QString key = QString::fromLatin1(name);
    if (system.contains(key)) environment.insert(key, system.value(key));
  }
  for (const QString& assignment : extra) {
    // Splits at the first equals sign only: "DISPLAY=:4711" gives the name DISPLAY and the value
    // ":4711", and further equals signs would stay in the value.
    environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                       assignment.section(QLatin1Char('='), 1));
  }
  return environment;
}

// Without a display what needs no window works; the window is refused in
// one line that says what to do instead, never with the toolkit's abort.
TEST(CommandLineTest, WithoutADisplayOnlyTheWindowIsRefusedInOneLine) {
  QTemporaryDir pictures;
  struct Case {
    QStringList arguments;
    QStringList environment;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
  };
  // The exit codes tell three outcomes apart: 0 for work done without a window, 2 for a mistake in
  // the arguments, and 1 for a window that could not be opened. An empty expected text matches any
  // output.
  const Case cases[] = {
      {{QStringLiteral("--help")}, {}, 0, "usage: tavrel", ""},
      {{QStringLiteral("--version")}, {}, 0, "Tavrel 1.0.0.5", ""},
      {{QStringLiteral("--demo"), QStringLiteral("FOO")}, {}, 2, "", "SFP, XFP, QSFP"},
      {{QStringLiteral("--screenshot"), pictures.path()}, {}, 0, "", ""},
      {{}, {}, 1, "", "neither DISPLAY nor WAYLAND_DISPLAY"},
      {{QStringLiteral("--demo")}, {}, 1, "", "tavrel-cli"},
      {{}, {QStringLiteral("QT_QPA_PLATFORM=xcb")}, 1, "", "opened with QT_QPA_PLATFORM=xcb"},
      {{}, {QStringLiteral("DISPLAY=:4711")}, 1, "", "DISPLAY=:4711 could not"},
      {{}, {QStringLiteral("WAYLAND_DISPLAY=wayland-4711")}, 1, "", "wayland-4711 could not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.environment + c.arguments).join(QLatin1Char(' ')).toStdString());
    QProcess program;
    program.setProcessEnvironment(EmptiedEnvironment(c.environment));
    program.start(QStringLiteral(TAVREL_BINARY), c.arguments);
    ASSERT_TRUE(program.waitForFinished(60000));
    const std::string output = program.readAllStandardOutput().toStdString();
    const std::string errors = program.readAllStandardError().toStdString();
    // An abort inside the toolkit would end the child by a signal, which QProcess reports as a
    // crash, so this is checked apart from the exit code.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), c.exitCode) << errors;
    EXPECT_NE(output.find(c.stdoutHas), std::string::npos) << output;
    EXPECT_NE(errors.find(c.stderrHas), std::string::npos) << errors;
    if (c.exitCode == 1) {
      // Exactly one line break also rules out extra warnings from the toolkit around the program's
      // own message.
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      // The installed program has no scripts/ beside it.
      EXPECT_NE(errors.find("xvfb-run -a tavrel --demo"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("scripts/run.sh"), std::string::npos) << errors;
    }
  }
  EXPECT_FALSE(QImage(pictures.filePath(QStringLiteral("main-window.png"))).isNull())
      << "pictures are drawn off screen";
}

// --board sim:FILE opens the simulated board of tavrel-cli before the
// window: a file that holds no module is refused with its name and why.
TEST(CommandLineTest, ASimulatedBoardFileThatHoldsNoModuleIsRefusedBeforeTheWindow) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("module.txt"));
  {
    // The inner scope closes the file, so its bytes are on disk before the program reads them.
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("family = GBIC\n");
  }
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With the offscreen platform a window could open, so a missing display cannot be the reason for
  // the refusal.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TAVREL_BINARY), {QStringLiteral("--board"), "sim:" + file});
  // Had the program opened its window it would keep running, and this wait would time out and fail
  // the test.
  ASSERT_TRUE(program.waitForFinished(60000));
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitCode(), 2) << errors;
  EXPECT_NE(errors.find("tavrel: " + file.toStdString() + ": not a simulated module file"),
            std::string::npos)
      << errors;
}

TEST(ScreenshotTest, ProgramRendersItsWindowsAndExitsWithoutAnEventLoop) {
  QTemporaryDir directory;
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TAVREL_BINARY), {QStringLiteral("--screenshot"), directory.path()});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  const QImage main(directory.filePath(QStringLiteral("main-window.png")));
  const DialogTemplate& layout = MainDialogTemplate();
  // The expected size is worked out from the template and its font, because the pixel size changes
  // with the fonts of the machine.
  EXPECT_EQ(main.size(), DialogUnitsToPixels(0, 0, layout.width, layout.height,
                                             BaseUnitsOf(DialogFont(layout.fontPointSize)))
                             .size());
  for (const char* picture : {"settings-dialog.png", "about-box.png"}) {
    EXPECT_FALSE(QImage(directory.filePath(QLatin1String(picture))).isNull()) << picture;
  }
}

// The pictures of the real window, taken in this process on the demo module.
class ScreenshotFilesTest : public ::testing::Test, protected testing::OpenedDialog<QtMainWindow> {
 protected:
  // The pictures need a module on the board; the board, window and dialog come from the
  // OpenedDialog base.
  ScreenshotFilesTest() { board.InsertModule(sim::MakeDemoModule("SFP")); }

  std::string Folder() const { return directory.path().toStdString(); }
  std::string PathOf(const char* name) const { return Folder() + "/" + name; }

  QTemporaryDir directory;
};

TEST_F(ScreenshotFilesTest, PicturesAreNewFilesOfTheOwnerAloneNeverWrittenThroughALink) {
  // Another user's link where a picture goes, to a file that must survive.
  QTemporaryDir elsewhere;
  const std::string victim = elsewhere.filePath(QStringLiteral("victim")).toStdString();
  {
    QFile file(QString::fromStdString(victim));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
  }
  ASSERT_EQ(::symlink(victim.c_str(), PathOf("main-window.png").c_str()), 0);

  std::string problem;
  // One refused picture makes the whole call return false, yet the other two are still written, as
  // the loop below checks.
  EXPECT_FALSE(RenderScreenshots(window, dialog, Folder(), &problem));
  EXPECT_EQ(problem,
            PathOf("main-window.png") + ": is a link, which a picture is never written through");

  // Comparing inside EXPECT_TRUE keeps a failure from printing a whole picture file as text.
  EXPECT_TRUE(FileText(victim) == "precious") << "the picture went through the link";
  for (const char* name : {"settings-dialog.png", "about-box.png"}) {
    struct stat status {};
    // lstat looks at the name itself, so a link in the picture's place would not pass for the file
    // it leads to.
    ASSERT_EQ(::lstat(PathOf(name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }

  // Our own pictures of an earlier run are replaced.
  ASSERT_EQ(::unlink(PathOf("main-window.png").c_str()), 0);
  // The other two pictures still lie here from the first call, so success means that existing
  // plain files do not stop a new run.
  EXPECT_TRUE(RenderScreenshots(window, dialog, Folder()));
  EXPECT_FALSE(QImage(QString::fromStdString(PathOf("main-window.png"))).isNull());
}

// Where no folder can be made, the program says which and why, and ends 1.
TEST_F(ScreenshotFilesTest, AFolderThatCannotBeMadeIsNamedWithItsReason) {
  // A plain file as the parent makes creating the folder fail even for root, which missing write
  // permission would not.
  const std::string plainFile = PathOf("plain");
  {
    QFile file(QString::fromStdString(plainFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  std::string problem;
  EXPECT_FALSE(RenderScreenshots(window, dialog, plainFile + "/x", &problem));
  // The text is compared up to the opening parenthesis only, since the system's reason follows it.
  EXPECT_NE(problem.find(plainFile + "/x: the folder for the pictures cannot be made ("),
            std::string::npos)
      << problem;

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TAVREL_BINARY),
                {QStringLiteral("--screenshot"), QString::fromStdString(plainFile + "/x")});
  ASSERT_TRUE(program.waitForFinished(60000));
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_NE(errors.find("tavrel: no pictures saved: " + plainFile + "/x: the folder"),
            std::string::npos)
      << errors;
}

TEST_F(ScreenshotFilesTest, SettingsPictureShowsNoPassword) {
  dialog.settings.passwordBytes = {"00", "00", "00", "00"};
  ASSERT_TRUE(RenderScreenshots(window, dialog, Folder()));
  // This picture is the reference. The second run changes nothing but the password, so any
  // difference between the two would come from the password.
  const QImage neutral(QString::fromStdString(PathOf("settings-dialog.png")));

  const std::array<std::string, 4> secret = {"5A", "C3", "7E", "19"};
  dialog.settings.passwordBytes = secret;
  QTemporaryDir other;
  ASSERT_TRUE(RenderScreenshots(window, dialog, other.path().toStdString()));

  EXPECT_TRUE(QImage(other.filePath(QStringLiteral("settings-dialog.png"))) == neutral)
      << "the picture shows the configured password";
  // Whatever the renderer does to hide the password, the settings must hold the configured one
  // again afterwards, or later writes would use the wrong one.
  EXPECT_EQ(dialog.settings.passwordBytes, secret) << "the run's settings stay as they are";
}

}  // namespace
}  // namespace tavrel
