#include "platform/cli/FullDecode.h"

#include <initializer_list>
#include <utility>
#include <variant>

#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {
namespace {

// SFF-8636 lower page byte 2, bit 2: upper page 00h only.
constexpr std::size_t kQsfpStatusOffset = 2;
constexpr std::uint8_t kQsfpFlatMemory = 0x04;
// CMIS lower page byte 2, bit 7: upper page 00h only.
constexpr std::size_t kCmisMemoryModelOffset = 2;
constexpr std::uint8_t kCmisFlatMemory = 0x80;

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

// One page of a memory as the full decode lists it: its name, the page
// number its fields carry (-1: the lower page) and its bytes, empty when the
// memory was read without it.
struct ListedPage {
  const char* name;
  int number;
  std::span<const std::uint8_t> bytes;
};

// The fields of each page that was given, page by page in the order listed.
FullDecode SplitByPage(const std::vector<DecodedField>& fields,
                       std::initializer_list<ListedPage> pages) {
  FullDecode decode;
  for (const ListedPage& page : pages) {
    if (page.bytes.empty()) continue;
    MemoryFields& part = decode.emplace_back(MemoryFields{page.name, {}});
    for (const DecodedField& field : fields) {
      if (field.page == page.number) part.fields.push_back(field);
    }
  }
  return decode;
}

}  // namespace

bool CmisHasUpperPages(std::span<const std::uint8_t> lower) {
  return lower.size() > kCmisMemoryModelOffset &&
         !(lower[kCmisMemoryModelOffset] & kCmisFlatMemory);
}

bool QsfpHasUpperPages(std::span<const std::uint8_t> lower) {
  return lower.size() > kQsfpStatusOffset && !(lower[kQsfpStatusOffset] & kQsfpFlatMemory);
}

FullDecode DecodePagedMemory(std::string_view moduleType, const PagedMemory& memory) {
  const bool xfp = moduleType == "XFP";
  const std::vector<DecodedField> fields =
      xfp ? DecodeXfp(memory.lower, memory.identity)
          : DecodeQsfp(memory.lower, memory.identity, memory.page03);
  return SplitByPage(fields, {{"lower", -1, memory.lower},
                              {xfp ? "page01" : "page00", xfp ? 1 : 0, memory.identity},
                              {"page03", 3, memory.page03}});
}

FullDecode DecodeCmisMemory(const CmisPages& image) {
  const std::vector<DecodedField> fields = DecodeCmis(image);
  return SplitByPage(fields, {{"lower", -1, image.lower},
                              {"page00", 0, image.page00},
                              {"page01", 1, image.page01},
                              {"page02", 2, image.page02},
                              {"page04", 4, image.page04},
                              {"page11", 0x11, image.page11},
                              {"page12", 0x12, image.page12}});
}

int ReportFullDecode(CommandContext& context, const std::string& command, json fields,
                     const FullDecode& decode, std::string head) {
  Reporter& reporter = context.reporter;
  json memories = json::array();
  json list = json::array();
  std::vector<DecodedField> all;
  for (const MemoryFields& part : decode) {
    memories.push_back(part.memory);
    for (json& field : DecodedFieldsJson(part.fields, part.memory))
      list.push_back(std::move(field));
    all.insert(all.end(), part.fields.begin(), part.fields.end());
  }
  fields["decoded"] = std::move(memories);
  fields["fields"] = std::move(list);
  const std::string text = std::move(head) + RenderFieldsText(all);
  const std::string wrong = WrongChecksums(all);
  if (wrong.empty()) {
    reporter.Success(command, std::move(fields), text);
    return kExitOk;
  }
  // The fields are what a wrong checksum is looked into with: they are
  // printed all the same, and the exit code still says the memory is not
  // sound.
  reporter.Print(text);
  return reporter.Failure(command, ErrorCode::Checksum, std::move(fields),
                          "wrong checksum: " + wrong);
}

}  // namespace tavrel::cli
