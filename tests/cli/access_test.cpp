/*
 * Checks the advice given when a board is plugged in but its device node is closed to the user,
 * and the text form of a simulated module's state. The advice tests build a small sysfs tree in a
 * temporary folder and take the answer to "can this node be opened" from a set of paths, so they
 * need no hardware. The dialog test sets the advice by hand and clicks a read with the board
 * unplugged. The state tests write and parse the same text, then feed the parser malformed
 * variants.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/ControlIds.h"
#include "platform/access/HidrawAccess.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel {
namespace {

using testing::TempFolder;

// A sysfs tree of hidraw nodes with the given HID_ID lines.
class HidrawAccessTest : public ::testing::Test {
 protected:
  void AddNode(const std::string& node, const std::string& hidId) {
    const std::filesystem::path device = folder.path() / "sys/class/hidraw" / node / "device";
    std::filesystem::create_directories(device);
    std::ofstream(device / "uevent")
        << "DRIVER=hid-generic\nHID_ID=" << hidId << "\nHID_NAME=Some device\n";
  }
  // A new object on each call sees the nodes added since the last one. The callback looks into
  // `closed` when it is asked, so a test can change the set between calls.
  HidrawAccess Access() {
    return HidrawAccess(folder.File("sys"), "/dev",
                        [this](const std::string& path) { return closed.count(path) == 0; });
  }

  TempFolder folder;
  // Full device paths such as /dev/hidraw3, not node names. A path outside the set counts as one
  // that can be opened.
  std::set<std::string> closed;
};

TEST_F(HidrawAccessTest, NamesTheFixOnlyWhenEveryBoardPresentIsClosedToTheUser) {
  AddNode("hidraw0", "0003:0000046D:0000C52B");  // a keyboard receiver
  AddNode("hidraw3", "0003:000010C4:00008468");
  EXPECT_EQ(Access().DeniedBoardAdvice(), "");  // the board can be opened

  closed = {"/dev/hidraw0", "/dev/hidraw3"};
  const std::string advice = Access().DeniedBoardAdvice();
  EXPECT_NE(advice.find("/dev/hidraw3"), std::string::npos);
  EXPECT_NE(advice.find("70-tavrel.rules"), std::string::npos);
  EXPECT_NE(advice.find("tavrel-cli boards"), std::string::npos);
  // Both nodes are closed, yet only hidraw3 has a board's ID pair; the receiver is not counted.
  ASSERT_EQ(Access().BoardNodes().size(), 1u);

  // Another board that this user may open is found and needs no advice.
  AddNode("hidraw5", "0003:000010C4:00008468");
  // hidraw3 is still in `closed`, but hidraw5 is not, and one board that can be opened is enough
  // to silence the advice.
  EXPECT_EQ(Access().DeniedBoardAdvice(), "");
}

TEST_F(HidrawAccessTest, NoBoardMeansNoAdvice) {
  AddNode("hidraw0", "0003:0000046D:0000C52B");
  closed = {"/dev/hidraw0"};
  EXPECT_EQ(Access().DeniedBoardAdvice(), "");
  // A sysfs root that does not exist gives an empty list, not an error.
  EXPECT_EQ(HidrawAccess(folder.File("no-sysfs"), "/dev", nullptr).BoardNodes().size(), 0u);
}

// The window's commands with a board that is there but closed to the user.
TEST(DeniedBoardTest, ACommandThatFindsNoBoardNamesTheFixFirst) {
  class Denied final : public BoardAccess {
   public:
    std::string DeniedBoardAdvice() override { return advice; }
    std::string advice;
  } access;
  testing::DialogDeps deps;
  testing::FakeWindow window;
  DialogServices services = deps.ServicesFor(window);
  services.boardAccess = &access;
  CTavrelDlg dialog(services);
  window.SetEventSink(&dialog);
  dialog.OnInitDialog();
  deps.board.Unplug();

  window.Click(ids::kReadA0);
  EXPECT_TRUE(window.messages.empty());  // no board at all: as always
  EXPECT_EQ(window.GetText(ids::kStatusLine), "Cannot find USB device!");

  access.advice = DeniedBoardAdviceText("/dev/hidraw3");
  window.Click(ids::kReadA0);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, access.advice);
  // The advice comes as a message box on top of the usual status text and does not replace it.
  EXPECT_EQ(window.GetText(ids::kStatusLine), "Cannot find USB device!");
  // The dialog is declared after the window and so destroyed before it; the window must not keep a
  // pointer to it.
  window.SetEventSink(nullptr);
}

TEST(ModuleStateFileTest, AStateReadsBackAsItWasWritten) {
  for (const char* type : {"SFP", "XFP", "QSFP"}) {
    SCOPED_TRACE(type);
    const sim::ModuleState state = sim::DemoModuleState(type, {9, 8, 7, 6});
    const std::string text = sim::ModuleStateText(state);
    std::string error;
    const auto parsed = sim::ParseModuleState(text, error);
    ASSERT_TRUE(parsed.has_value()) << error;
    // The states are compared through their text, so a field lost in parsing shows up as a
    // difference in the second text.
    EXPECT_EQ(sim::ModuleStateText(*parsed), text);
    EXPECT_TRUE(parsed->module.writeLocked());
  }
}

TEST(ModuleStateFileTest, MalformedStatesAreRefusedWithTheLine) {
  // 256 digits make 128 bytes, a full half page, so the "A0 page 01" case is refused for its page
  // and not for a short value.
  const std::string memory(256, '0');
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"password = none\n", "no family"},
      {"family = SFP\n", "no password"},
      {"family = CFP\npassword = none\n", "line 1"},
      {"family = SFP\npassword = 123\n", "line 2"},
      {"family = SFP\npassword = none\nA0 lower = 00\n", "line 3"},
      {"family = SFP\npassword = none\nA0 page 01 = " + memory + "\n", "unpaged"},
      {"family = SFP\npassword = none\ncolour = blue\n", "unknown key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(sim::ParseModuleState(c.text, error).has_value());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tavrel
