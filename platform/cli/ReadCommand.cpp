#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "link/ProgrammerLink.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/ModuleIdentityCheck.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/FullDecode.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LatchedFlags.h"
#include "platform/cli/ModuleReader.h"
#include "platform/cli/ReadOutput.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

constexpr int kDeviceSize = 256;

std::string DeviceName(std::uint8_t device) {
  return device == kDeviceA0 ? "A0" : "A2";
}

json PageJson(const std::optional<std::uint8_t>& page) {
  return page ? json(*page) : json(nullptr);
}

// Where the window's read of an area takes its bytes from: paged modules
// keep their identity and Table 2 in upper pages of A0h.
ModuleRange WindowReadRange(bool a0, const std::string& moduleType) {
  // CMIS: the lower page and page 00h, the module's code image.
  if (IsCmisFamily(moduleType) && a0) return {kDeviceA0, std::uint8_t{0}, 0, kDeviceSize};
  if (!IsPagedFamily(moduleType)) return {a0 ? kDeviceA0 : kDeviceA2, std::nullopt, 0, kDeviceSize};
  return {kDeviceA0, a0 ? IdentityPage(moduleType) : std::optional<std::uint8_t>(kTable2Page),
          kUpperHalfOffset, kDeviceSize - kUpperHalfOffset};
}

bool WantsRange(const Options& options) {
  return options.page || options.offset || options.length;
}

// A failed read. The simulated module still keeps what the read went
// through (a page switched to), as a real one would.
int ReadFailure(Session& session, Reporter& reporter, ErrorCode code, json fields) {
  session.SaveBoard();
  return reporter.Failure("read", code, std::move(fields));
}

// "read a0" and "read a2" as the window's buttons do them.
int RunWindowRead(CommandContext& context, Session& session) {
  Reporter& reporter = context.reporter;
  CTavrelDlg& dialog = session.dialog();
  const bool a0 = context.options.area == "a0";
  if (a0) {
    dialog.OnReadA0();
  } else {
    dialog.OnReadA2();
  }
  const ModuleRange range = WindowReadRange(a0, dialog.moduleType);
  json fields = {{"area", context.options.area},
                 {"module_type", dialog.moduleType},
                 {"device", DeviceName(range.device)},
                 {"page", PageJson(range.page)},
                 {"offset", range.offset}};
  if (!session.BoardConnected()) return session.NoBoard(fields);

  const std::string& status = reporter.lastStatus();
  const bool read =
      a0 ? status == "A0读出成功" : (status == "A2读出成功!" || status == "A0 Table2读出成功!");
  if (!read) {
    // The window's command has said why.
    if (dialog.lastFailure == FailureCause::UnsupportedType) {
      return ReadFailure(session, reporter, ErrorCode::UnsupportedType, std::move(fields));
    }
    return session.CommandFailed(ErrorCode::ReadFailed, fields);
  }
  // The module's bytes as read: the window's image has been through the
  // identity boxes since (padding turned to spaces, checksums recomputed).
  const std::vector<std::uint8_t> bytes = dialog.bytesRead;
  fields["length"] = bytes.size();
  if (a0) {
    HeadlessWindow& window = session.window();
    // From the bytes read where their checksums hold, so that a byte that is
    // no text is shown as its escape, not as the window's U+FFFD.
    const DecodedIdentity decoded = IsCmisFamily(dialog.moduleType)
                                        ? DecodedIdentity{ChecksumFault::CcBase, {}}
                                        : DecodeFields(bytes.data(), dialog.moduleType);
    const bool fromBytes = decoded.fault == ChecksumFault::None;
    fields["identity"] = IdentityJson(
        fromBytes ? decoded.texts
                  : IdentityTexts{window.GetText(ids::kVendorName), window.GetText(ids::kVendorPn),
                                  window.GetText(ids::kVendorRev), window.GetText(ids::kSnList),
                                  window.GetText(ids::kDate), window.GetText(ids::kBitRate),
                                  window.GetText(ids::kWavelength), window.GetText(ids::kLength)},
        fromBytes, SummarizeIdentity(bytes.data(), dialog.moduleType));
  }
  // SFP A2h: its upper half is the page that byte 127 selects, which the
  // read does not choose (a save leaves page 1 selected): it is reported.
  if (!a0 && range.device == kDeviceA2 && static_cast<int>(bytes.size()) == kDeviceSize) {
    fields["page"] = bytes[kPageSelectOffset];
    const std::string& format = context.options.format;
    if (context.options.output.empty() && (format.empty() || format == "hexdump")) {
      reporter.Print("A2h page " + std::to_string(bytes[kPageSelectOffset]) + " at 128..255\n");
    }
  }
  if (!session.SaveBoard()) return reporter.Failure("read", ErrorCode::FileUnwritable, fields);
  return ReportBytesRead(context, std::move(fields), bytes, range.offset);
}

// A range of a page, as a script asks for it: --page, --offset, --length.
int RunRangeRead(CommandContext& context, Session& session) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  CTavrelDlg& dialog = session.dialog();
  const std::string type = dialog.moduleType;
  const bool a0 = options.area == "a0";
  const bool pagedA0 = IsPagedFamily(type) || IsCmisFamily(type);
  if (pagedA0 && !a0) {
    return reporter.Failure("read", ErrorCode::Usage, {{"module_type", type}},
                            type + " has no A2h: read a0 --page N reads its pages");
  }
  if (!pagedA0 && a0 && options.page) {
    return reporter.Failure("read", ErrorCode::Usage, {{"module_type", type}},
                            "A0h of " + type + " has no pages: read a2 --page N");
  }
  const std::optional<std::uint8_t> page =
      options.page ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*options.page))
                   : std::nullopt;
  const int offset = options.offset.value_or(page ? kUpperHalfOffset : 0);
  const int length = options.length.value_or(kDeviceSize - offset);
  const ModuleRange range{a0 ? kDeviceA0 : kDeviceA2, page, offset, length};
  json fields = {
      {"area", options.area},   {"module_type", type}, {"device", DeviceName(range.device)},
      {"page", PageJson(page)}, {"offset", offset},    {"length", length}};
  if (offset + length > kDeviceSize || length < 1) {
    return reporter.Failure("read", ErrorCode::Usage, fields,
                            "--offset and --length must stay within the device's 256 bytes");
  }
  if (!dialog.ConnectBoard()) return session.NoBoard(fields);
  // A range of more than one chunk is read between the two reads of the
  // module's identity.
  ModuleIdentityCheck identity(length > kReadChunk ? type : std::string());
  if (identity.Begin(dialog) != RangeRead::Read) {
    return ReadFailure(session, reporter, ErrorCode::ReadFailed, std::move(fields));
  }
  std::vector<std::uint8_t> bytes;
  if (const auto failure = ReadModuleRange(dialog, range, PageSelectDevice(type), bytes)) {
    return ReadFailure(session, reporter, *failure, std::move(fields));
  }
  if (identity.End(dialog) != ModuleIdentityCheck::Outcome::Same) {
    return ReadFailure(session, reporter, ErrorCode::ReadFailed, std::move(fields));
  }
  if (!session.SaveBoard()) return reporter.Failure("read", ErrorCode::FileUnwritable, fields);
  return ReportBytesRead(context, std::move(fields), bytes, offset);
}

// One read of a full decode: the memory it fills and where its bytes are.
struct MemoryRead {
  const char* memory;
  ModuleRange range;
  bool onlyBesidePage00 = false;  // a QSFP page that a flat memory lacks
  bool onlyCmisPaged = false;     // a CMIS page that a flat memory lacks
  // A CMIS page that only modules advertising it have: a bit of page 01h.
  int advertisedIn = 0;  // byte of page 01h, 0 for none
  std::uint8_t advertisedBit = 0;
};

// Page 01h byte 155 bit 6: a tunable transmitter, with pages 04h and 12h;
// byte 142 bit 5: the diagnostic pages 13h and 14h.
constexpr int kTunableByte = 155;
constexpr std::uint8_t kTunableBit = 0x40;
constexpr int kSupportedPagesByte = 142;
constexpr std::uint8_t kDiagnosticPagesBit = 0x20;

bool Advertised(const MemoryRead& step, const std::vector<std::uint8_t>& page01) {
  if (step.advertisedIn == 0) return true;
  const std::size_t at = static_cast<std::size_t>(step.advertisedIn - kUpperHalfOffset);
  return at < page01.size() && (page01[at] & step.advertisedBit);
}

// Where the full decode of an area takes its bytes from. SFP A2h needs the
// diagnostic-type byte of A0h (92), which says how it is calibrated. A paged
// module has no A2h: both areas decode its lower page and upper pages (QSFP
// page 03h is read only when the lower page says the memory is not flat).
std::vector<MemoryRead> FullDecodeReads(bool a0, const std::string& moduleType) {
  constexpr int kA0UpToDiagnosticType = 93;
  const auto page = [](std::uint8_t number) {
    return ModuleRange{kDeviceA0, number, kUpperHalfOffset, kDeviceSize - kUpperHalfOffset};
  };
  if (IsCmisFamily(moduleType)) {
    return {{"lower", {kDeviceA0, std::nullopt, 0, kUpperHalfOffset}},
            {"page00", page(0x00)},
            {"page01", page(0x01), false, true},
            {"page02", page(0x02), false, true},
            {"page04", page(0x04), false, true, kTunableByte, kTunableBit},
            {"page10", page(0x10), false, true},
            {"page11", page(0x11), false, true},
            {"page12", page(0x12), false, true, kTunableByte, kTunableBit},
            {"page13", page(0x13), false, true, kSupportedPagesByte, kDiagnosticPagesBit}};
  }
  if (!IsPagedFamily(moduleType)) {
    if (a0) return {{"a0", {kDeviceA0, std::nullopt, 0, kDeviceSize}}};
    return {{"a0", {kDeviceA0, std::nullopt, 0, kA0UpToDiagnosticType}},
            {"a2", {kDeviceA2, std::nullopt, 0, kDeviceSize}}};
  }
  const ModuleRange lower{kDeviceA0, std::nullopt, 0, kUpperHalfOffset};
  const auto upper = [](std::uint8_t page) {
    return ModuleRange{kDeviceA0, page, kUpperHalfOffset, kDeviceSize - kUpperHalfOffset};
  };
  if (moduleType == "XFP") return {{"lower", lower}, {"page01", upper(1)}};
  return {{"lower", lower}, {"page00", upper(0)}, {"page03", upper(3), true}};
}

FullDecode DecodeRead(bool a0, const std::string& moduleType,
                      const std::map<std::string, std::vector<std::uint8_t>>& read) {
  const auto bytes = [&read](const std::string& memory) {
    const auto found = read.find(memory);
    return found == read.end() ? std::span<const std::uint8_t>()
                               : std::span<const std::uint8_t>(found->second);
  };
  if (IsCmisFamily(moduleType)) {
    return DecodeCmisMemory({.lower = bytes("lower"),
                             .page00 = bytes("page00"),
                             .page01 = bytes("page01"),
                             .page02 = bytes("page02"),
                             .page11 = bytes("page11"),
                             .page04 = bytes("page04"),
                             .page12 = bytes("page12")});
  }
  if (IsPagedFamily(moduleType)) {
    return DecodePagedMemory(moduleType,
                             {.lower = bytes("lower"),
                              .identity = bytes(moduleType == "XFP" ? "page01" : "page00"),
                              .page03 = bytes("page03")});
  }
  if (a0) return {{"a0", DecodeSfpA0(bytes("a0"))}};
  return {{"a2", DecodeSfpA2(bytes("a2"), bytes("a0"))}};
}

// "read a0 --all", "read a2 --all": the module's memory, field by field.
int RunFullRead(CommandContext& context, Session& session) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  CTavrelDlg& dialog = session.dialog();
  const std::string type = dialog.moduleType;
  const bool a0 = options.area == "a0";
  json fields = {
      {"area", options.area},
      {"module_type", type},
      {"device",
       DeviceName(a0 || IsPagedFamily(type) || IsCmisFamily(type) ? kDeviceA0 : kDeviceA2)}};
  // A CMIS module's pages also go out as hex text with page headers, the
  // dump that `decode` reads back.
  const bool hexDump = options.format == "hex" && IsCmisFamily(type);
  if (WantsRange(options) || !options.output.empty() ||
      (!options.format.empty() && options.format != "json" && !hexDump)) {
    return reporter.Failure("read", ErrorCode::Usage, fields,
                            "--all reads what the decode needs: no --page, --offset, --length, "
                            "-o or --format other than json (hex for CMIS modules)");
  }
  if (!IsSfpFamily(type) && !IsPagedFamily(type) && !IsCmisFamily(type)) {
    return reporter.Failure("read", ErrorCode::UnsupportedType, fields,
                            "module type \"" + type + "\" has no fields to decode");
  }
  if (!dialog.ConnectBoard()) return session.NoBoard(fields);
  // The memories are read between the two reads of the module's identity:
  // a decode never shows two modules.
  ModuleIdentityCheck identity(type);
  if (identity.Begin(dialog) != RangeRead::Read) {
    return ReadFailure(session, reporter, ErrorCode::ReadFailed, std::move(fields));
  }
  std::map<std::string, std::vector<std::uint8_t>> read;
  std::vector<HexPage> dump;
  json latched = json::array();
  for (const MemoryRead& step : FullDecodeReads(a0, type)) {
    if (step.onlyBesidePage00 && !QsfpHasUpperPages(read["lower"])) continue;
    if (step.onlyCmisPaged && !CmisHasUpperPages(read["lower"])) continue;
    if (!Advertised(step, read["page01"])) continue;
    if (const auto failure =
            ReadModuleRange(dialog, step.range, PageSelectDevice(type), read[step.memory])) {
      return ReadFailure(session, reporter, *failure, std::move(fields));
    }
    dump.push_back({step.range.page ? int{*step.range.page} : -1, read[step.memory]});
    for (json& flag : LatchedFlagsJson(type, step.range.device, step.range.page, step.memory,
                                       step.range.offset, read[step.memory])) {
      latched.push_back(std::move(flag));
    }
  }
  if (identity.End(dialog) != ModuleIdentityCheck::Outcome::Same) {
    return ReadFailure(session, reporter, ErrorCode::ReadFailed, std::move(fields));
  }
  // The alarms the module latched: the read cleared them in the module.
  fields["latched_flags"] = latched;
  if (!session.SaveBoard()) return reporter.Failure("read", ErrorCode::FileUnwritable, fields);
  if (hexDump) {
    std::string text = PagedHexText(dump);
    fields["hex"] = text;
    reporter.Success("read", std::move(fields), std::move(text));
    return kExitOk;
  }
  return ReportFullDecode(context, "read", std::move(fields), DecodeRead(a0, type, read),
                          LatchedFlagsText(latched));
}

int RunRead(CommandContext& context) {
  Session session(context.platform, context.reporter, context.options, "read");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  if (const int code = session.OpenDialog(); code != kExitOk) return code;
  // A typed type ("HP") reaches the dialog as a command takes it in.
  session.dialog().UpdateValuesFromControls();
  if (context.options.all) return RunFullRead(context, session);
  return WantsRange(context.options) ? RunRangeRead(context, session)
                                     : RunWindowRead(context, session);
}

void AddReadOptions(CLI::App& command, Options& options) {
  command.add_option("area", options.area, "a0 or a2")
      ->required()
      ->check(CLI::IsMember({"a0", "a2"}));
  command.add_option("-o,--output", options.output, "write the bytes read into this file");
  command.add_flag("--force", options.force, "with -o: replace an existing regular file");
  command.add_option("--page", options.page, "select this upper page first (0-255)")
      ->check(CLI::Range(0, 255));
  command.add_option("--offset", options.offset, "first byte (0-255)")->check(CLI::Range(0, 255));
  command.add_option("--length", options.length, "bytes to read (1-256)")
      ->check(CLI::Range(1, 256));
  command
      .add_option("--format", options.format,
                  "hexdump (the default), hex, raw or json; with --all json, or hex for a CMIS "
                  "module's pages under page headers, which decode reads back")
      ->check(CLI::IsMember({"hexdump", "hex", "raw", "json"}));
  command.add_flag("--all", options.all,
                   "decode every field, as ethtool -m shows them: A0h, or A2h with its "
                   "thresholds and flags; XFP, QSFP and CMIS: the lower page and upper pages");
}

}  // namespace

const Command kReadCommand{"read", "read A0h, A2h or a range of a page; --all: decode every field",
                           AddReadOptions, RunRead};

}  // namespace tavrel::cli
