/*
 * Reads what the socket holds and reports it as JSON fields and as text. RunStatus connects,
 * probes, and then reads the lower half of A0h between two reads of the module's identity, so that
 * a module exchanged on the way ends in ReadFailed. The family then picks the route: a CMIS module
 * goes on in ReportCmisStatus, others are finished in RunStatus itself. The fields grow step by
 * step, so a failure carries what was learned before it, and from the probe on each way out saves
 * the simulated board.
 */
#include <optional>
#include <vector>

#include "link/ProgrammerLink.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentityText.h"
#include "memory/ModuleType.h"
#include "operations/ModuleIdentityCheck.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LatchedFlags.h"
#include "platform/cli/ModuleFamily.h"
#include "platform/cli/ModuleReader.h"
#include "platform/cli/Session.h"
#include "platform/cli/TerminalText.h"

namespace tavrel::cli {
namespace {

constexpr int kBlockBytes = 128;

// The block must reach to field.offset + field.width, because only its data pointer is handed on.
// Bytes that decode to no character come out as visible escapes.
std::string FieldText(const std::vector<std::uint8_t>& block, FieldSlot field) {
  return ModuleText(DisplayText(block.data(), field.offset, field.width));
}

// The identity read last, compared with the one read before the block: a
// failure when another module came in meanwhile.
std::optional<int> AnotherModule(Session& session, Reporter& reporter,
                                 ModuleIdentityCheck& identity, const json& fields) {
  // Outcomes other than Same count as a failed read. Both callers fill in vendor and serial number
  // only after this returns nullopt, so the failure document names neither module.
  if (identity.End(session.dialog()) == ModuleIdentityCheck::Outcome::Same) return std::nullopt;
  session.SaveBoard();
  return reporter.Failure("status", ErrorCode::ReadFailed, fields);
}

// A CMIS module: its identity on page 00h, behind the lower page just read.
int ReportCmisStatus(CommandContext& context, Session& session, json fields,
                     std::vector<std::uint8_t> image, ModuleIdentityCheck& identity) {
  Reporter& reporter = context.reporter;
  std::vector<std::uint8_t> page00;
  // A returned value is the error; nullopt means the bytes were read. Page 0 is given explicitly,
  // since the upper half shows whichever page is selected.
  if (const auto failure = ReadModuleRange(
          session.dialog(), {kDeviceA0, std::uint8_t{0}, kUpperHalfOffset, kBlockBytes}, kDeviceA0,
          page00)) {
    session.SaveBoard();
    return reporter.Failure("status", *failure, fields);
  }
  if (const std::optional<int> code = AnotherModule(session, reporter, identity, fields)) {
    return *code;
  }
  // Makes one flat image of 256 bytes, lower half first, so that the field offsets count from the
  // module's byte 0: offset 129 is page00[1].
  image.insert(image.end(), page00.begin(), page00.end());
  fields["vendor_name"] = FieldText(image, kCmisVendorNameField);
  fields["vendor_pn"] = FieldText(image, kCmisVendorPnField);
  fields["serial_number"] = FieldText(image, kCmisSerialNumberField);
  // A wrong checksum is a finding and not a failure: the command still succeeds with false here.
  fields["checksums_ok"] = CmisChecksum(image.data()) == image[kCmisChecksumOffset];
  if (!session.SaveBoard()) return reporter.Failure("status", ErrorCode::FileUnwritable, fields);
  const std::uint8_t identifier = image[0];
  reporter.Success("status", fields,
                   "board          present\nmodule         present\nidentifier     0x" +
                       Hex2(identifier) + " (" +
                       (fields["family"].is_string() ? fields["family"].get<std::string>()
                                                     : std::string("unknown family")) +
                       ")\n" + "vendor name    " + fields["vendor_name"].get<std::string>() +
                       "\nvendor PN      " + fields["vendor_pn"].get<std::string>() +
                       "\nserial number  " + fields["serial_number"].get<std::string>() + "\n" +
                       LatchedFlagsText(fields["latched_flags"]));
  return kExitOk;
}

// What the socket holds, in one quick read: the lower half of A0h, and for a
// paged module the identity page as well.
int RunStatus(CommandContext& context) {
  Reporter& reporter = context.reporter;
  Session session(context.platform, reporter, context.options, "status");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  if (const int code = session.OpenDialog(); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  // Both start as false and turn true as each stage is passed, so a failure shows how far the
  // command came.
  json fields = {{"board", false}, {"module_present", false}};
  if (!dialog.ConnectBoard()) return session.NoBoard(fields);
  fields["board"] = true;
  if (!dialog.ProbeModule()) {
    session.SaveBoard();
    return reporter.Failure("status", ErrorCode::NoModule, fields, "the socket is empty");
  }
  fields["module_present"] = true;

  // The identity of the family the probe names, else of the type chosen,
  // read before the block and after the identity page.
  ModuleIdentityCheck identity(
      FamilyOfIdentifier(dialog.probedBytes[0]).value_or(dialog.moduleType));
  if (identity.Begin(dialog) != RangeRead::Read) {
    session.SaveBoard();
    return reporter.Failure("status", ErrorCode::ReadFailed, fields);
  }
  std::vector<std::uint8_t> block;
  // No page is named, as the lower half is the same whichever page is selected.
  if (const auto failure =
          ReadModuleRange(dialog, {kDeviceA0, std::nullopt, 0, kBlockBytes}, kDeviceA0, block)) {
    session.SaveBoard();
    return reporter.Failure("status", *failure, fields);
  }
  const std::uint8_t identifier = block[0];
  const std::optional<std::string> family = FamilyOfIdentifier(identifier);
  // The identity's layout: the family the module names, else the type chosen.
  const std::string type = family.value_or(dialog.moduleType);
  fields["identifier"] = identifier;
  // Null for an identifier that names no family, even though the chosen type then decides the
  // layout; that type is reported as module_type.
  fields["family"] = family ? json(*family) : json(nullptr);
  fields["module_type"] = dialog.moduleType;
  // Alarms the module latched until this read cleared them. The presence
  // probe read the first bytes already, and cleared what it met there.
  std::vector<std::uint8_t> latched = block;
  // A flag counts when either read saw it: a byte the probe met as 0x40 and cleared reads 0x00 in
  // the block, and the OR restores 0x40. The merge goes into a copy, so block keeps the bytes as
  // read.
  for (std::size_t i = 0; i < dialog.probedBytes.size() && i < latched.size(); ++i) {
    latched[i] |= dialog.probedBytes[i];
  }
  fields["latched_flags"] = LatchedFlagsJson(type, kDeviceA0, std::nullopt, "lower", 0, latched);
  if (IsCmisFamily(type)) {
    return ReportCmisStatus(context, session, std::move(fields), block, identity);
  }
  // The identity page is read into the same block, so the identifier and the latched flags had to
  // be taken from the lower half before this. Without a page the fields below come from the lower
  // half itself.
  if (const std::optional<std::uint8_t> page = IdentityPage(type)) {
    if (const auto failure = ReadModuleRange(
            dialog, {kDeviceA0, *page, kUpperHalfOffset, kBlockBytes}, kDeviceA0, block)) {
      session.SaveBoard();
      return reporter.Failure("status", *failure, fields);
    }
  }
  // Has to follow the last block read: a module exchanged between the two halves could otherwise
  // lend its serial number to the identifier of the one before.
  if (const std::optional<int> code = AnotherModule(session, reporter, identity, fields)) {
    return *code;
  }
  fields["vendor_name"] = FieldText(block, kVendorNameField);
  fields["vendor_pn"] = FieldText(block, kVendorPnField);
  fields["serial_number"] = FieldText(block, kSerialNumberField);
  fields["checksums_ok"] = CheckChecksums(block.data()) == ChecksumFault::None;
  // Only a simulated board can fail here; the fields are complete by now and go out with the
  // failure.
  if (!session.SaveBoard()) return reporter.Failure("status", ErrorCode::FileUnwritable, fields);
  reporter.Success("status", fields,
                   "board          present\nmodule         present\nidentifier     0x" +
                       Hex2(identifier) + " (" + family.value_or("unknown family") + ")\n" +
                       "vendor name    " + TerminalSafe(fields["vendor_name"].get<std::string>()) +
                       "\nvendor PN      " + TerminalSafe(fields["vendor_pn"].get<std::string>()) +
                       "\nserial number  " +
                       TerminalSafe(fields["serial_number"].get<std::string>()) + "\n" +
                       LatchedFlagsText(fields["latched_flags"]));
  return kExitOk;
}

// Fills the options slot of the command entry; status adds none of its own.
void AddNoOptions(CLI::App&, Options&) {}

}  // namespace

const Command kStatusCommand{
    "status", "the board, the socket, and the module's identifier, vendor, part and serial number",
    AddNoOptions, RunStatus};

}  // namespace tavrel::cli
