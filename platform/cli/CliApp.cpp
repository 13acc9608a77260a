#include "platform/cli/CliApp.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "codefiles/AtomicCodeFile.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/MergeSplit.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentityText.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
#include "platform/access/HidrawAccess.h"
#include "platform/cli/CliBoard.h"
#include "platform/cli/HeadlessWindow.h"
#include "platform/cli/Reporter.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel::cli {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kSimPrefix = "sim:";
constexpr int kMonitorPeriodMs = 1000;

struct Options {
  std::optional<std::string> type;
  bool json = false;
  std::string board;
  std::string area;
  std::string file;
  std::string output;
  bool force = false;
  bool watch = false;
  int count = 0;
  std::string sourceFolder;
  std::string outputFolder;
  std::string a0High;
  std::string a2High;
  bool csv = false;
};

// The command line is no second copy of the window: it may run beside it.
class GrantingLock final : public InstanceLock {
 public:
  bool Acquire(const std::string&) override { return true; }
};

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
  return text;
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += Hex2(byte);
  return text;
}

// Rows of 16 bytes: module offset, the bytes, and the text pane's characters.
std::string HexDump(std::span<const std::uint8_t> bytes, int firstOffset) {
  std::string text;
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    text += Hex2(static_cast<unsigned>(firstOffset) + static_cast<unsigned>(row)) + ":";
    std::string chars;
    for (std::size_t i = row; i < std::min(row + 16, bytes.size()); ++i) {
      text += " " + Hex2(bytes[i]);
      chars.push_back(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.');
    }
    text += "  " + chars + "\n";
  }
  return text;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::array<std::uint8_t, 4> DefaultPassword(const AppConfig& config) {
  std::array<std::uint8_t, 4> password{};
  for (std::size_t i = 0; i < password.size(); ++i) {
    password[i] = PasswordByteFromText(config.defaultPassword[i]);
  }
  return password;
}

std::optional<std::string> SimFileOf(const std::string& board) {
  if (!board.starts_with(kSimPrefix) || board.size() == kSimPrefix.size()) return std::nullopt;
  return board.substr(kSimPrefix.size());
}

// One command's board, window and main dialog.
class Session {
 public:
  Session(CliPlatform& platform, Reporter& reporter, const Options& options)
      : platform_(platform), reporter_(reporter), options_(options) {}
  ~Session() {
    if (dialog_) window_.SetEventSink(nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets up the board (without talking to it yet); an exit code other than
  // kExitOk when it cannot be.
  int OpenBoard(const std::string& command) {
    if (options_.board.empty()) {
      device_ = platform_.openDevice();
    } else if (const std::optional<std::string> file = SimFileOf(options_.board)) {
      std::string error;
      sim_ = SimBench::Open(*file, options_.type.value_or("SFP"), DefaultPassword(platform_.config),
                            error);
      if (!sim_) {
        reporter_.Error(command, error);
        return kExitUsage;
      }
    } else {
      reporter_.Error(command, "--board takes sim:FILE (or nothing for the real board)");
      return kExitUsage;
    }
    return kExitOk;
  }

  // The module type that commands use: --type, else the simulated module's
  // own, else the window's default.
  std::string ModuleType() const {
    if (options_.type) return *options_.type;
    return sim_ ? sim_->moduleType() : "SFP";
  }

  // Opens the main dialog on the board, as the window opens at start-up,
  // with the module type chosen in its box.
  void OpenDialog(ProductionRecorder* recorder = nullptr) {
    HidReportDevice& device = sim_ ? static_cast<HidReportDevice&>(sim_->board()) : *device_;
    meter_ = std::make_unique<TransferMeter>(device, [this](int bytes) {
      bytesMoved_ += bytes;
      if (bytesExpected_ > 0) reporter_.Progress(std::min(99, bytesMoved_ * 100 / bytesExpected_));
    });
    Clock& clock = sim_ ? sim_->clock() : steadyClock_;
    window_.SetObserver({[this](const std::string& text) { reporter_.Status(text); },
                         [this](const std::string& text) { reporter_.Message(text); }});
    dialog_ = std::make_unique<CTavrelDlg>(
        DialogServices{window_, *meter_, clock, lock_, platform_.config, nullptr,
                       sim_ ? nullptr : platform_.boardAccess, recorder});
    window_.SetEventSink(dialog_.get());
    dialog_->OnInitDialog();

    const std::string type = ModuleType();
    const int entry = window_.FindEntry(ids::kModuleType, type);
    if (entry >= 0) {
      window_.UserSelect(ids::kModuleType, entry);
    } else {
      window_.SetText(ids::kModuleType, type);  // typed, as "HP" is
    }
  }

  // Keeps the simulated module's memory for the next run; false when it
  // could not be written (the reporter has been told).
  bool SaveBoard() {
    if (!sim_) return true;
    std::string error;
    if (sim_->Save(error)) return true;
    reporter_.Message(error);
    return false;
  }

  int NoBoard(const std::string& command) {
    reporter_.Error(command, "no programming board found");
    return kExitNoBoard;
  }

  bool BoardConnected() const { return dialog_->link.boardConnected; }
  void ExpectBytes(int bytes) {
    bytesExpected_ = bytes;
    bytesMoved_ = 0;
  }

  CTavrelDlg& dialog() { return *dialog_; }
  HeadlessWindow& window() { return window_; }
  SimBench* sim() { return sim_.get(); }

 private:
  CliPlatform& platform_;
  Reporter& reporter_;
  const Options& options_;
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<HidReportDevice> device_;
  std::unique_ptr<TransferMeter> meter_;
  SteadyClock steadyClock_;
  GrantingLock lock_;
  HeadlessWindow window_;
  std::unique_ptr<CTavrelDlg> dialog_;
  int bytesMoved_ = 0;
  int bytesExpected_ = 0;
};

json IdentityJson(const IdentityTexts& texts, bool asModuleBytes) {
  // Module bytes are GBK; boxes already hold UTF-8.
  const auto shown = [asModuleBytes](const std::string& text) {
    return asModuleBytes ? ShownText(PiecesOfBytes(text)) : text;
  };
  return {{"vendor_name", shown(texts.vendorName)}, {"vendor_pn", shown(texts.vendorPn)},
          {"vendor_rev", shown(texts.vendorRev)},   {"serial_number", shown(texts.serialNumber)},
          {"date_code", shown(texts.dateCode)},     {"bit_rate", texts.bitRate},
          {"wavelength", texts.wavelength},         {"length", texts.length}};
}

std::string IdentityText(const json& identity) {
  static constexpr std::pair<const char*, const char*> kLines[] = {
      {"vendor_name", "vendor name  "}, {"vendor_pn", "vendor PN    "},
      {"vendor_rev", "revision     "},  {"serial_number", "serial number"},
      {"date_code", "date code    "},   {"bit_rate", "bit rate     "},
      {"wavelength", "wavelength   "},  {"length", "length       "}};
  static constexpr const char* kUnits[] = {"", "", "", "", "", " x 100 Mb/s", " nm", " km"};
  std::string text;
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    text += std::string(kLines[i].second) + "  " + identity[kLines[i].first].get<std::string>() +
            kUnits[i] + "\n";
  }
  return text;
}

// ---- boards

int RunBoards(CliPlatform& platform, Reporter& reporter, const Options& options) {
  std::vector<BoardInfo> boards;
  Session session(platform, reporter, options);
  if (!options.board.empty()) {
    if (const int code = session.OpenBoard("boards"); code != kExitOk) return code;
    boards.push_back({sim::kSimulatedBoardPath, kBoardVendorId, kBoardProductId, "Tavrel",
                      "simulated programming board (" + session.ModuleType() + " module)", "",
                      true});
  } else if (platform.listBoards) {
    boards = platform.listBoards();
  }

  json list = json::array();
  std::string text;
  bool usable = false;
  for (const BoardInfo& board : boards) {
    usable = usable || board.accessible;
    const std::string idText = Hex2(board.vendorId >> 8) + Hex2(board.vendorId) + ":" +
                               Hex2(board.productId >> 8) + Hex2(board.productId);
    list.push_back({{"path", board.path},
                    {"id", idText},
                    {"manufacturer", board.manufacturer},
                    {"product", board.product},
                    {"serial_number", board.serialNumber},
                    {"access", board.accessible ? "ok" : "denied"}});
    text += board.path + "  " + idText + "  \"" + board.manufacturer + "\"  \"" + board.product +
            "\"" + (board.serialNumber.empty() ? "" : "  serial " + board.serialNumber) + "  " +
            (board.accessible ? "ok" : "permission denied") + "\n";
  }
  for (const BoardInfo& board : boards) {
    if (!board.accessible) reporter.Message(DeniedBoardAdviceText(board.path));
  }
  if (boards.empty()) reporter.Status("Cannot find USB device!");
  reporter.Result("boards", usable, {{"boards", list}}, text);
  return usable ? kExitOk : kExitNoBoard;
}

// ---- read

struct ReadLayout {
  std::string device;
  std::optional<int> page;
  int offset;
};

ReadLayout LayoutOf(bool a0, const std::string& moduleType) {
  if (!IsPagedFamily(moduleType)) return {a0 ? "A0" : "A2", std::nullopt, 0};
  if (a0) return {"A0", IdentityPage(moduleType), kUpperHalfOffset};
  return {"A0", kTable2Page, kUpperHalfOffset};
}

int RunRead(CliPlatform& platform, Reporter& reporter, const Options& options) {
  Session session(platform, reporter, options);
  if (const int code = session.OpenBoard("read"); code != kExitOk) return code;
  session.OpenDialog();
  CTavrelDlg& dialog = session.dialog();
  const bool a0 = options.area == "a0";
  if (a0) {
    dialog.OnReadA0();
  } else {
    dialog.OnReadA2();
  }
  if (!session.BoardConnected()) return session.NoBoard("read");

  const std::string& status = reporter.lastStatus();
  const bool read =
      a0 ? status == "A0读出成功" : (status == "A2读出成功!" || status == "A0 Table2读出成功!");
  if (!read) {
    if (status.empty()) reporter.Status("模块类型 \"" + dialog.moduleType + "\" 不能读");
    reporter.Result("read", false, {}, "");
    session.SaveBoard();
    return kExitFailed;
  }
  const int length = session.window().ShownHexRows() * 16;
  const std::span<const std::uint8_t> bytes(a0 ? dialog.codeImage.data() : dialog.a2Image.data(),
                                            static_cast<std::size_t>(length));
  const ReadLayout layout = LayoutOf(a0, dialog.moduleType);
  json fields = {{"device", layout.device},
                 {"page", layout.page ? json(*layout.page) : json(nullptr)},
                 {"offset", layout.offset},
                 {"length", length},
                 {"hex", HexString(bytes)}};
  if (a0) {
    HeadlessWindow& window = session.window();
    fields["identity"] =
        IdentityJson({window.GetText(ids::kVendorName), window.GetText(ids::kVendorPn),
                      window.GetText(ids::kVendorRev), window.GetText(ids::kSnList),
                      window.GetText(ids::kDate), window.GetText(ids::kBitRate),
                      window.GetText(ids::kWavelength), window.GetText(ids::kLength)},
                     false);
  }
  std::string text = HexDump(bytes, layout.offset);
  if (!options.output.empty()) {
    fields["output"] = options.output;
    text.clear();
    if (!WriteCodeFileAtomically(options.output, bytes)) {
      reporter.Error("read", options.output + ": cannot be written");
      session.SaveBoard();
      return kExitFailed;
    }
  }
  const bool saved = session.SaveBoard();
  reporter.Result("read", saved, fields, text);
  return saved ? kExitOk : kExitFailed;
}

// ---- decode

int RunDecode(CliPlatform& platform, Reporter& reporter, const Options& options) {
  std::string type = options.type.value_or("SFP");
  if (!options.type && !options.board.empty()) {
    // The simulated module's own type, as the board commands take it.
    Session session(platform, reporter, options);
    if (const int code = session.OpenBoard("decode"); code != kExitOk) return code;
    type = session.ModuleType();
  }
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
  if (!ReadCodeFile(options.file, image.data(), length,
                    [&reporter](const std::string& text) { reporter.Message(text); })) {
    reporter.Error("decode", options.file + ": cannot be read as a code file");
    return kExitFailed;
  }
  if (SizeClassOf(length) == 0) {
    reporter.Status("载入文件错误,文件小于128字节");
    reporter.Result("decode", false, {{"file", options.file}, {"length", length}}, "");
    return kExitFailed;
  }

  const DecodedIdentity decoded = DecodeFields(image.data(), type);
  struct Sum {
    const char* name;
    const char* label;
    int offset;
    std::uint8_t computed;
  };
  const Sum sums[] = {{"cc_base", "CC_BASE (byte 63)", kCcBaseOffset, CcBase(image.data())},
                      {"cc_ext", "CC_EXT (byte 95) ", kCcExtOffset, CcExt(image.data())}};
  json checksums = json::object();
  std::string text =
      "file           " + options.file + " (" + std::to_string(length) + " bytes, " + type + ")\n";
  for (const Sum& sum : sums) {
    const std::uint8_t stored = image[static_cast<std::size_t>(sum.offset)];
    const bool ok = stored == sum.computed;
    checksums[sum.name] = {{"stored", stored}, {"computed", sum.computed}, {"ok", ok}};
    text += std::string(sum.label) + "  0x" + Hex2(stored) +
            (ok ? "  ok\n" : "  wrong, the bytes sum to 0x" + Hex2(sum.computed) + "\n");
  }
  json fields = {{"file", options.file},
                 {"length", length},
                 {"type", type},
                 {"checksums", checksums},
                 {"identity", nullptr}};
  const bool valid = decoded.fault == ChecksumFault::None;
  if (valid) {
    fields["identity"] = IdentityJson(decoded.texts, true);
    text += IdentityText(fields["identity"]);
  } else {
    reporter.Status(decoded.fault == ChecksumFault::CcBase ? "CC_BASE(0x3F) 错误"
                                                           : "CC_EXT(0x5F) 错误");
  }
  reporter.Result("decode", valid, fields, text);
  return valid ? kExitOk : kExitFailed;
}

// ---- write

int PlanBytes(const CTavrelDlg& dialog) {
  const ImageSteps steps =
      LookUpImageSteps(dialog.codeLength, dialog.moduleType, dialog.settings.notWriteA0High);
  int bytes = 0;
  for (const WriteStep& step : steps.plan) bytes += step.length;
  return bytes;
}

int RunWrite(CliPlatform& platform, Reporter& reporter, const Options& options) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(options.file, error);
  if (path.extension() != ".bin") {
    reporter.Error("write", options.file + ": a code file to write ends in .bin");
    return kExitUsage;
  }
  Session session(platform, reporter, options);
  if (const int code = session.OpenBoard("write"); code != kExitOk) return code;

  std::unique_ptr<SqliteRecorder> recorder;
  if (!platform.config.recordDatabase.empty()) {
    recorder = std::make_unique<SqliteRecorder>(platform.config.recordDatabase);
    if (!recorder->Problem().empty()) reporter.Message(RecordProblemText(recorder->Problem()));
  }
  session.OpenDialog(recorder.get());
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();

  // The file is taken as the SN folder takes it: its folder fills the SN
  // list, and picking its entry loads it into the code image.
  dialog.snFolder = path.parent_path().string();
  dialog.RefreshSnList();
  const int entry = window.FindEntry(ids::kSnList, path.stem().string());
  if (entry < 0) {
    reporter.Error("write", options.file + ": no such code file");
    return kExitFailed;
  }
  window.UserSelect(ids::kSnList, entry);
  if (dialog.codeLength == 0) {
    reporter.Result("write", false, {{"file", options.file}}, "");
    return kExitFailed;
  }
  json fields = {{"file", options.file},
                 {"module_type", dialog.moduleType},
                 {"serial_number", window.GetText(ids::kSnList)},
                 {"vendor_pn", window.GetText(ids::kVendorPn)}};

  // One round of the automatic mode: started, one tick that finds the
  // module and writes it, stopped again.
  dialog.OnAutoWriteClick();
  if (!session.BoardConnected()) return session.NoBoard("write");
  session.ExpectBytes(PlanBytes(dialog));
  reporter.EnableProgress(true);
  window.FireTimer(ids::kAutoWriteTimer);
  reporter.EnableProgress(false);
  const bool written = window.IsVisible(ids::kOkMark);
  dialog.OnAutoWriteClick();

  const bool saved = session.SaveBoard();
  const std::string summary =
      options.file + "  " + fields["serial_number"].get<std::string>() + "  written\n";
  reporter.Result("write", written && saved, fields, written && saved ? summary : "");
  return written && saved ? kExitOk : kExitFailed;
}

// ---- save

int RunSave(CliPlatform& platform, Reporter& reporter, const Options& options) {
  // The window appends the extension of the chosen filter.
  FileChoice choice{options.file, 0};
  if (EndsWith(options.file, ".bin")) {
    choice.path = options.file.substr(0, options.file.size() - 4);
  } else if (EndsWith(options.file, ".dat")) {
    choice = {options.file.substr(0, options.file.size() - 4), 1};
  }
  const std::string written = choice.path + (choice.filterIndex == 1 ? ".dat" : ".bin");

  Session session(platform, reporter, options);
  if (const int code = session.OpenBoard("save"); code != kExitOk) return code;
  session.OpenDialog();
  HeadlessWindow& window = session.window();
  window.saveAnswers.push_back(choice);
  window.answerYes = options.force;
  session.dialog().OnSaveCode();
  if (!session.BoardConnected()) return session.NoBoard("save");

  std::error_code error;
  const bool saved = window.saveDialogsShown == 1 && window.questionsDeclined == 0 &&
                     window.messagesShown == window.messagesBeforeSaveDialog &&
                     std::filesystem::is_regular_file(written, error);
  const bool kept = session.SaveBoard();
  if (window.questionsDeclined > 0) reporter.Message("--force replaces an existing file");
  json fields = {{"file", written}};
  if (saved) fields["length"] = std::filesystem::file_size(written, error);
  reporter.Result("save", saved && kept, fields, saved ? written + "\n" : "");
  return saved && kept ? kExitOk : kExitFailed;
}

// ---- ddm

int RunDdm(CliPlatform& platform, Reporter& reporter, const Options& options) {
  Session session(platform, reporter, options);
  if (const int code = session.OpenBoard("ddm"); code != kExitOk) return code;
  session.OpenDialog();
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  SteadyClock wallClock;

  const int refreshes = options.watch ? options.count : 1;  // 0: until interrupted
  bool allRead = true;
  for (int done = 0; refreshes == 0 || done < refreshes; ++done) {
    if (done > 0) wallClock.SleepMs(kMonitorPeriodMs);
    // Emptied boxes tell a refresh that read nothing from one that did.
    for (const int box : kDdmBoxes) window.SetText(box, "");
    dialog.DdmRefresh();
    if (!session.BoardConnected()) return session.NoBoard("ddm");

    const bool read = !window.GetText(ids::kDdmTemp).empty();
    allRead = allRead && read;
    const int channels = dialog.moduleType == "QSFP" ? 4 : 1;
    static constexpr std::array<std::array<int, 3>, 4> kChannelBoxes = {{
        {ids::kDdmBias1, ids::kDdmTx1, ids::kDdmRx1},
        {ids::kDdmBias2, ids::kDdmTx2, ids::kDdmRx2},
        {ids::kDdmBias3, ids::kDdmTx3, ids::kDdmRx3},
        {ids::kDdmBias4, ids::kDdmTx4, ids::kDdmRx4},
    }};
    json fields = json::object();
    std::string text;
    if (read) {
      fields["temperature"] = window.GetText(ids::kDdmTemp);
      fields["vcc"] = window.GetText(ids::kDdmVcc);
      fields["channels"] = json::array();
      text = "temperature " + window.GetText(ids::kDdmTemp) + " C  vcc " +
             window.GetText(ids::kDdmVcc) + " V";
      for (int channel = 0; channel < channels; ++channel) {
        const auto& boxes = kChannelBoxes[static_cast<std::size_t>(channel)];
        fields["channels"].push_back({{"bias", window.GetText(boxes[0])},
                                      {"tx_power", window.GetText(boxes[1])},
                                      {"rx_power", window.GetText(boxes[2])}});
        text += "  ch" + std::to_string(channel + 1) + " bias " + window.GetText(boxes[0]) +
                " mA tx " + window.GetText(boxes[1]) + " dBm rx " + window.GetText(boxes[2]) +
                " dBm";
      }
      text += "\n";
    } else {
      reporter.Status("no diagnostics read (module type \"" + dialog.moduleType + "\")");
    }
    reporter.Result("ddm", read, fields, text);
  }
  const bool saved = session.SaveBoard();
  return allRead && saved ? kExitOk : kExitFailed;
}

// ---- merge and split

class CliMergeHost final : public MergeSplitHost {
 public:
  explicit CliMergeHost(Reporter& reporter) : reporter_(reporter) {}
  void ShowStatus(const std::string& text) override { reporter_.Status(text); }
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) override {
    return ReadCodeFile(path, destination, length,
                        [this](const std::string& text) { reporter_.Message(text); });
  }
  void ShowHexView(const std::uint8_t*, int) override {}

 private:
  Reporter& reporter_;
};

json RunReportJson(const RunReport& report) {
  return {{"written", report.written},
          {"failed_writes", report.failedWrites},
          {"skipped_sources", report.skippedSources},
          {"name_collisions", report.nameCollisions},
          {"stopped", report.stopped}};
}

// A high part named on the command line: exactly 128 bytes.
std::optional<HighPart> ReadHighPartArgument(CliMergeHost& host, Reporter& reporter,
                                             const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    reporter.Message("文件不存在!");
    return std::nullopt;
  }
  HighPart part{};
  switch (ReadHighPartFile(host, path, part)) {
    case HighPartRead::Accepted:
      return part;
    case HighPartRead::NotOneHighPart:
      reporter.Status("文件不是128字节");
      return std::nullopt;
    case HighPartRead::FolderMissing:
    case HighPartRead::Unreadable:
      reporter.Message(path + ": cannot be read");
      return std::nullopt;
  }
  return std::nullopt;
}

int RunMergeOrSplit(Reporter& reporter, const Options& options, bool merge) {
  const std::string command = merge ? "merge" : "split";
  if (merge && options.a0High.empty() && options.a2High.empty()) {
    reporter.Error(command, "请选择A0 或者A2 high文件 (--a0-high FILE and/or --a2-high FILE)");
    return kExitUsage;
  }
  CliMergeHost host(reporter);
  std::optional<HighPart> a0High;
  std::optional<HighPart> a2High;
  if (!options.a0High.empty() && !(a0High = ReadHighPartArgument(host, reporter, options.a0High))) {
    reporter.Result(command, false, {}, "");
    return kExitFailed;
  }
  if (!options.a2High.empty() && !(a2High = ReadHighPartArgument(host, reporter, options.a2High))) {
    reporter.Result(command, false, {}, "");
    return kExitFailed;
  }

  std::error_code error;
  if (!std::filesystem::is_directory(options.sourceFolder, error)) {
    reporter.Error(command, options.sourceFolder + ": no such folder");
    return kExitFailed;
  }
  CodeFileImage image{};
  std::uint16_t codeLength = 0;
  std::string name;
  std::vector<std::string> names;
  const MergeSplitBuffers buffers{image, codeLength, name, names};
  if (!ScanSources(buffers, options.sourceFolder)) {
    reporter.Status("文件夹中没有 .bin 码文件");
    reporter.Result(command, false, {}, "");
    return kExitFailed;
  }
  std::filesystem::create_directories(options.outputFolder, error);
  if (!std::filesystem::is_directory(options.outputFolder, error)) {
    reporter.Error(command, options.outputFolder + ": cannot be created");
    return kExitFailed;
  }

  RunReport report;
  if (merge) {
    const MergeJob job{options.sourceFolder, options.outputFolder,
                       a0High ? a0High->data() : nullptr, a2High ? a2High->data() : nullptr};
    report = MergeSources(host, buffers, job);
  } else {
    report = SplitSources(host, buffers, options.sourceFolder, options.outputFolder);
  }
  const std::string problems = RunProblems(report);
  if (!problems.empty()) reporter.Message(problems);
  reporter.Result(
      command, problems.empty(), RunReportJson(report),
      std::to_string(report.written) + " files written to " + options.outputFolder + "\n");
  return problems.empty() ? kExitOk : kExitFailed;
}

// ---- record

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

json RowJson(const RecordRow& row) {
  return {{"id", row.id},
          {"time", row.time},
          {"host", row.host},
          {"module_type", row.module.moduleType},
          {"code_file", row.module.codeFile},
          {"serial_number", row.module.serialNumber},
          {"vendor_pn", row.module.vendorPn},
          {"result", row.passed ? "pass" : "fail"},
          {"failure", row.failure}};
}

int RunRecord(CliPlatform& platform, Reporter& reporter, const Options& options) {
  const std::string& database = platform.config.recordDatabase;
  if (database.empty()) {
    reporter.Error("record",
                   "no production record is kept: record_database is not set in the "
                   "configuration file");
    return kExitFailed;
  }
  SqliteRecorder record(database, SqliteRecorder::Access::ReadOnly);
  const std::optional<std::vector<RecordRow>> rows = record.Rows();
  if (!rows) {
    reporter.Error("record", record.Problem());
    return kExitFailed;
  }

  static constexpr const char* kColumns[] = {"id",          "time",      "host",
                                             "module_type", "code_file", "serial_number",
                                             "vendor_pn",   "result",    "failure"};
  json list = json::array();
  std::string text;
  if (options.csv) {
    for (const char* column : kColumns) text += std::string(text.empty() ? "" : ",") + column;
    text += "\n";
  }
  for (const RecordRow& row : *rows) {
    const json fields = RowJson(row);
    list.push_back(fields);
    std::string line;
    for (const char* column : kColumns) {
      const json& value = fields[column];
      const std::string cell = value.is_string() ? value.get<std::string>() : value.dump();
      if (options.csv) {
        line += (line.empty() ? "" : ",") + CsvField(cell);
      } else {
        line += (line.empty() ? "" : "  ") + cell;
      }
    }
    text += line + "\n";
  }

  if (!options.output.empty()) {
    const std::string exported = options.json ? JsonText(list) + "\n" : text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(exported.data());
    if (!WriteCodeFileAtomically(options.output,
                                 std::span<const std::uint8_t>(bytes, exported.size()))) {
      reporter.Error("record", options.output + ": cannot be written");
      return kExitFailed;
    }
    reporter.Result("record", true, {{"rows", rows->size()}, {"output", options.output}},
                    std::to_string(rows->size()) + " rows written to " + options.output + "\n");
    return kExitOk;
  }
  reporter.Result("record", true, {{"rows", list}}, text);
  return kExitOk;
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliPlatform& platform) {
  Options options;
  std::string type;
  CLI::App app{
      "tavrel-cli: the Tavrel code writer's commands without a window, on the programming "
      "board (USB 10c4:8468) or a simulated one.\nExit codes: 0 success, 1 the operation "
      "failed, 2 usage error, 3 no board found.",
      "tavrel-cli"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", TAVREL_VERSION);
  CLI::Option* typeOption = app.add_option("--type", type, "module type, as in the module-type box")
                                ->check(CLI::IsMember({"SFP", "XFP", "QSFP", "HP"}));
  app.add_flag("--json", options.json, "one JSON document per result on standard output");
  app.add_option("--board", options.board,
                 "sim:FILE: a simulated board whose module memory is kept in FILE");

  app.add_subcommand("boards", "list the programming boards found, with their strings");
  CLI::App* read = app.add_subcommand("read", "read A0h or A2h and print it in hex");
  read->add_option("area", options.area, "a0 or a2")
      ->required()
      ->check(CLI::IsMember({"a0", "a2"}));
  read->add_option("-o,--output", options.output, "write the bytes read into this file");
  CLI::App* decode =
      app.add_subcommand("decode", "show the identity fields and checksums of a code file");
  decode->add_option("file", options.file, "code file (.bin)")->required();
  CLI::App* write = app.add_subcommand("write", "write a code file into the module and verify it");
  write->add_option("file", options.file, "code file (.bin)")->required();
  CLI::App* save = app.add_subcommand("save", "read the module out into a code file");
  save->add_option("file", options.file, "code file (.bin or .dat)")->required();
  save->add_flag("--force", options.force, "replace an existing file");
  CLI::App* ddm = app.add_subcommand("ddm", "read the live diagnostics");
  ddm->add_flag("--watch", options.watch, "read them again every second");
  ddm->add_option("--count", options.count, "with --watch: stop after this many readings")
      ->check(CLI::PositiveNumber);
  CLI::App* merge =
      app.add_subcommand("merge", "put common high parts into every code file of a folder");
  merge->add_option("source", options.sourceFolder, "folder of code files")->required();
  merge->add_option("output", options.outputFolder, "folder for the merged files")->required();
  merge->add_option("--a0-high", options.a0High, "128-byte A0h high part");
  merge->add_option("--a2-high", options.a2High, "128-byte A2h high part");
  CLI::App* split =
      app.add_subcommand("split", "write the A2h high part of every code file of a folder");
  split->add_option("source", options.sourceFolder, "folder of code files")->required();
  split->add_option("output", options.outputFolder, "folder for the high parts")->required();
  CLI::App* record = app.add_subcommand("record", "list or export the production record");
  record->add_flag("--csv", options.csv, "as CSV");
  record->add_option("-o,--output", options.output, "export into this file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, platform.out, platform.err);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (typeOption->count() > 0) options.type = type;

  Reporter reporter(platform.out, platform.err, options.json, platform.errIsTerminal);
  const std::string command = app.get_subcommands().front()->get_name();
  if (command == "boards") return RunBoards(platform, reporter, options);
  if (command == "read") return RunRead(platform, reporter, options);
  if (command == "decode") return RunDecode(platform, reporter, options);
  if (command == "write") return RunWrite(platform, reporter, options);
  if (command == "save") return RunSave(platform, reporter, options);
  if (command == "ddm") return RunDdm(platform, reporter, options);
  if (command == "merge") return RunMergeOrSplit(reporter, options, true);
  if (command == "split") return RunMergeOrSplit(reporter, options, false);
  if (command == "record") return RunRecord(platform, reporter, options);
  return kExitUsage;
}

}  // namespace tavrel::cli
