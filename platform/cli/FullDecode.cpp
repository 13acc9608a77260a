#include "platform/cli/FullDecode.h"

#include <utility>
#include <variant>

#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {
namespace {

// SFF-8636 lower page byte 2, bit 2: upper page 00h only.
constexpr std::size_t kQsfpStatusOffset = 2;
constexpr std::uint8_t kQsfpFlatMemory = 0x04;

bool IsWrongChecksum(const DecodedField& field) {
  const bool* holds = std::get_if<bool>(&field.value);
  return holds != nullptr && !*holds;
}

// "CC_BASE (byte 63), CC_DMI (byte 95)": each checksum that does not hold.
std::string WrongChecksums(const std::vector<DecodedField>& fields) {
  std::string names;
  for (const DecodedField& field : fields) {
    if (!IsWrongChecksum(field)) continue;
    if (!names.empty()) names += ", ";
    names += field.label + " (byte " + std::to_string(field.offset);
    if (field.page >= 0) names += " of page " + Hex2(static_cast<unsigned>(field.page)) + "h";
    names += ")";
  }
  return names;
}

}  // namespace

bool QsfpHasUpperPages(std::span<const std::uint8_t> lower) {
  return lower.size() > kQsfpStatusOffset && !(lower[kQsfpStatusOffset] & kQsfpFlatMemory);
}

FullDecode DecodePagedMemory(std::string_view moduleType, const PagedMemory& memory) {
  FullDecode decode;
  if (!memory.lower.empty()) decode.memories.emplace_back("lower");
  if (moduleType == "XFP") {
    decode.fields = DecodeXfp(memory.lower, memory.identity);
    if (!memory.identity.empty()) decode.memories.emplace_back("page01");
    return decode;
  }
  decode.fields = DecodeQsfp(memory.lower, memory.identity, memory.page03);
  if (!memory.identity.empty()) decode.memories.emplace_back("page00");
  if (!memory.page03.empty()) decode.memories.emplace_back("page03");
  return decode;
}

int ReportFullDecode(CommandContext& context, const std::string& command, json fields,
                     const FullDecode& decode, std::string head) {
  Reporter& reporter = context.reporter;
  fields["decoded"] = decode.memories;
  fields["fields"] = DecodedFieldsJson(decode.fields);
  std::string text = std::move(head) + RenderFieldsText(decode.fields);
  const std::string wrong = WrongChecksums(decode.fields);
  if (wrong.empty()) {
    reporter.Success(command, std::move(fields), text);
    return kExitOk;
  }
  // The fields are what a wrong checksum is looked into with: they are
  // printed all the same, and the exit code still says the memory is not
  // sound.
  if (!reporter.json()) reporter.out() << text;
  return reporter.Failure(command, ErrorCode::Checksum, std::move(fields),
                          "wrong checksum: " + wrong);
}

}  // namespace tavrel::cli
