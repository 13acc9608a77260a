#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <span>
#include <vector>

#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentitySummary.h"
#include "memory/ModuleType.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/FullDecode.h"
#include "platform/cli/InputFile.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/ModuleFamily.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

constexpr std::size_t kPageBytes = 128;
constexpr std::size_t kDeviceBytes = 256;
// A code image holds at most A0h and the A2h high part; a dump of a paged
// module holds its lower page and upper pages 0, 1, 2 and 3; a CMIS dump its
// lower page and any of the 256 upper pages a page number can name.
constexpr std::size_t kLongestCodeImage = 512;
constexpr std::size_t kPagedDumpBytes = 640;
constexpr std::size_t kLongestCmisDump = kPageBytes * 257;
// A dump kept as hex text takes two characters a byte, blanks and page
// headers.
constexpr std::size_t kLongestHexText = 4 * kLongestCmisDump;
constexpr std::array<std::size_t, 5> kDecodedSizes = {128, 256, 384, 512, kPagedDumpBytes};

// A file to decode: a code file (.bin), a module saved by `save` (.bin or
// .dat), or a dump of a paged or CMIS module, as bytes or as hex text.
struct DecodedFile {
  std::vector<std::uint8_t> bytes;
  bool pagedDump = false;
  // A text dump's page headers ("page 04h:"): its upper pages in file order.
  std::optional<std::vector<int>> headedPages{};
};

// "page 04h:" (any letter case, the h optional): the page it starts; the
// hex digits after the colon belong to the page.
std::optional<int> PageHeader(std::string_view line, std::string_view& rest) {
  std::string lowered;
  for (const char c : line)
    lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const std::size_t start = lowered.find_first_not_of(" \t");
  if (start == std::string::npos || lowered.compare(start, 5, "page ") != 0) return std::nullopt;
  const std::size_t colon = lowered.find(':', start);
  if (colon == std::string::npos) return std::nullopt;
  std::string number = lowered.substr(start + 5, colon - start - 5);
  while (!number.empty() && number.back() == ' ') number.pop_back();
  if (!number.empty() && number.back() == 'h') number.pop_back();
  if (number.empty() || number.size() > 2 ||
      number.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  rest = line.substr(colon + 1);
  return std::stoi(number, nullptr, 16);
}

// Appends the hex digits of `text` to `digits`; false when it holds
// anything else but blanks.
bool AppendDigits(std::string_view text, std::string& digits) {
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> DigitBytes(const std::string& digits) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Memory dumps are often kept as hex text: one string, or lines under page
// headers as `read a0 --all --format hex` writes them. A module's bytes
// never read as such a text (its identifier byte is no digit). nullopt: no
// hex text; an error: a hex text whose pages do not add up.
std::optional<DecodedFile> HexTextDump(const std::vector<std::uint8_t>& raw, std::string& error) {
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  // Before the first header: the lower page (and page 00h, when no header
  // names it); under each header: one page.
  std::vector<std::string> sections(1);
  std::vector<int> pages;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    std::string_view rest = line;
    if (const std::optional<int> page = PageHeader(line, rest)) {
      pages.push_back(*page);
      sections.emplace_back();
    }
    if (!AppendDigits(rest, sections.back())) return std::nullopt;
    from = end + 1;
  }
  std::string digits;
  for (const std::string& section : sections) digits += section;
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  DecodedFile file{.bytes = DigitBytes(digits)};
  if (pages.empty()) return file;

  constexpr std::size_t kPageDigits = 2 * kPageBytes;
  const bool page00Headed = pages.front() == 0x00;
  if (!page00Headed) pages.insert(pages.begin(), 0x00);
  const std::size_t leading = page00Headed ? kPageDigits : 2 * kPageDigits;
  if (sections.front().size() != leading) {
    error = std::to_string(sections.front().size() / 2) +
            " bytes before the first page header; the lower page" +
            (page00Headed ? "" : " and page 00h") + " come first";
    return file;
  }
  for (std::size_t i = 1; i < sections.size(); ++i) {
    if (sections[i].size() != kPageDigits) {
      const int page = pages[page00Headed ? i - 1 : i];
      error = "page " + Hex2(static_cast<unsigned>(page)) + "h holds " +
              std::to_string(sections[i].size() / 2) + " bytes, not 128";
      return file;
    }
  }
  file.headedPages = std::move(pages);
  return file;
}

std::optional<DecodedFile> ReadDecodedFile(const std::string& path, bool cmisByType,
                                           std::string& error) {
  // Judged before it is opened: a folder opens and reads as nothing, and a
  // FIFO would wait for a writer.
  if (const std::string problem = InputFileProblem(path); !problem.empty()) {
    error = path + ": " + problem;
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::vector<std::uint8_t> raw(kLongestHexText + 1);
  file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(file.gcount()));
  // Longer than any hex text of a dump: only its beginning was read, and
  // whatever that beginning held is not the file.
  if (raw.size() > kLongestHexText) {
    error = path + ": longer than any code file or dump";
    return std::nullopt;
  }
  std::string textError;
  DecodedFile decoded = HexTextDump(raw, textError).value_or(DecodedFile{.bytes = std::move(raw)});
  if (!textError.empty()) {
    error = path + ": " + textError;
    return std::nullopt;
  }
  const std::size_t length = decoded.bytes.size();
  if (length < kPageBytes) {
    error = path + ": shorter than 128 bytes";
    return std::nullopt;
  }
  // A CMIS dump holds whole pages, as many as its module has.
  const bool cmis = cmisByType || IsCmisIdentifier(decoded.bytes[0]);
  const bool wholeCmisPages = cmis && length <= kLongestCmisDump && length % kPageBytes == 0;
  // A length between the sizes is a file cut short or grown: its layout
  // cannot be told, and decoding it as if whole would show bytes out of place.
  if (std::find(kDecodedSizes.begin(), kDecodedSizes.end(), length) == kDecodedSizes.end() &&
      !wholeCmisPages) {
    error = path + ": " + std::to_string(length) +
            " bytes; a code file holds 128, 256, 384 or 512 bytes, a paged module's dump 640, "
            "a CMIS dump whole pages of 128 bytes";
    return std::nullopt;
  }
  if (decoded.headedPages && !cmis) {
    error = path + ": page headers are read in CMIS dumps only";
    return std::nullopt;
  }
  decoded.pagedDump = length == kPagedDumpBytes && !decoded.headedPages;
  return decoded;
}

// Where a CMIS dump's upper pages lie: those named, in file order, and how
// many pages after them nothing names.
struct CmisLayout {
  std::vector<int> pages;
  std::size_t unnamedPages = 0;
};

// "00,01,02,11" (hex, an h allowed): the pages of --pages; page 00h comes
// first in every dump and may be left out.
std::optional<std::vector<int>> ParsePageList(const std::string& text, std::string& error) {
  std::vector<int> pages;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find(',', from);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(from, end - from);
    if (!item.empty() && (item.back() == 'h' || item.back() == 'H')) item.pop_back();
    if (item.empty() || item.size() > 2 ||
        item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      error =
          "--pages takes page numbers in hex, comma-separated (00,01,02,11), not \"" + text + "\"";
      return std::nullopt;
    }
    const int page = std::stoi(item, nullptr, 16);
    if (std::find(pages.begin(), pages.end(), page) != pages.end()) {
      error = "--pages names page " + Hex2(static_cast<unsigned>(page)) + "h twice";
      return std::nullopt;
    }
    pages.push_back(page);
    from = end + 1;
  }
  if (pages.front() != 0x00) pages.insert(pages.begin(), 0x00);
  if (std::find(pages.begin() + 1, pages.end(), 0x00) != pages.end()) {
    error = "--pages: page 00h comes right after the lower page in every dump";
    return std::nullopt;
  }
  return pages;
}

std::string PageNames(const std::vector<int>& pages) {
  std::string names;
  for (const int page : pages)
    names += (names.empty() ? "" : ",") + Hex2(static_cast<unsigned>(page));
  return names;
}

// The pages of a CMIS dump: --pages, else the file's page headers, else the
// layout its length is known for, else page 00h and pages not named.
std::optional<CmisLayout> CmisLayoutOf(const DecodedFile& file, const std::string& pageList,
                                       std::string& error) {
  const std::size_t upper = file.bytes.size() / kPageBytes - 1;
  std::optional<std::vector<int>> named = file.headedPages;
  if (!pageList.empty()) {
    std::optional<std::vector<int>> listed = ParsePageList(pageList, error);
    if (!listed) return std::nullopt;
    if (named && *named != *listed) {
      error = "--pages " + PageNames(*listed) + " and the file's page headers (" +
              PageNames(*named) + ") differ";
      return std::nullopt;
    }
    named = std::move(listed);
  }
  if (named) {
    if (named->size() != upper) {
      error = "--pages names " + std::to_string(named->size()) + " pages after the lower page; " +
              "the file holds " + std::to_string(upper);
      return std::nullopt;
    }
    return CmisLayout{.pages = std::move(*named)};
  }
  if (std::optional<std::vector<int>> known = CmisImagePages(file.bytes.size())) {
    return CmisLayout{.pages = std::move(*known)};
  }
  return CmisLayout{.pages = {0x00}, .unnamedPages = upper - 1};
}

// Whether --type names the family of the identifier (HP is an SFP; the
// CMIS types share one layout).
bool SameFamily(const std::string& type, const std::string& family) {
  return type == family || (IsSfpFamily(type) && IsSfpFamily(family)) ||
         (IsCmisFamily(type) && IsCmisFamily(family));
}

// The module type that lays out the file: --type, else the family its
// identifier byte names, else the simulated module's, else SFP. A --type
// that the identifier contradicts would read every field from another
// layout's bytes: refused.
std::string LayoutType(CommandContext& context, std::uint8_t identifier, int& code) {
  code = kExitOk;
  if (context.options.type) {
    const std::optional<std::string> family = FamilyOfIdentifier(identifier);
    if (family && !SameFamily(*context.options.type, *family)) {
      code =
          context.reporter.Failure("decode", ErrorCode::TypeMismatch,
                                   {{"file", context.options.file},
                                    {"module_type", *context.options.type},
                                    {"identifier", identifier},
                                    {"family", *family}},
                                   context.options.file + ": the identifier 0x" + Hex2(identifier) +
                                       " names " + *family + ", not " + *context.options.type);
    }
    return *context.options.type;
  }
  if (const std::optional<std::string> family = FamilyOfIdentifier(identifier)) return *family;
  if (context.options.board.empty()) return "SFP";
  Session session(context.platform, context.reporter, context.options, "decode");
  code = session.OpenBoard();
  return session.ModuleType();
}

// Where the identity block starts: a code image begins with it; a paged
// dump keeps it in the identity page, after the lower page.
std::size_t IdentityBlockOffset(const DecodedFile& file, const std::string& type) {
  // A CMIS identity is decoded from the image as a whole.
  if (!file.pagedDump || IsCmisFamily(type)) return 0;
  return kPageBytes + kPageBytes * IdentityPage(type).value_or(0);
}

// Where each page of a CMIS image lies in it.
CmisPages CmisImage(std::span<const std::uint8_t> bytes, const CmisLayout& layout) {
  CmisPages image{.lower = bytes.first(kPageBytes)};
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    if (std::span<const std::uint8_t>* slot = CmisPageSlot(image, layout.pages[i])) {
      *slot = bytes.subspan(kPageBytes * (i + 1), kPageBytes);
    }
  }
  return image;
}

// "pages          lower, 00h, 01h" and, when the dump holds more than is
// named, how much of it is not.
std::string CmisPagesText(const CmisLayout& layout) {
  std::string text = "pages          lower";
  for (const int page : layout.pages) text += ", " + Hex2(static_cast<unsigned>(page)) + "h";
  text += "\n";
  if (layout.unnamedPages > 0) {
    text += "pages not named " + std::to_string(layout.unnamedPages) + " (" +
            std::to_string(layout.unnamedPages * kPageBytes) +
            " bytes; --pages names them, as 00,01,02,11)\n";
  }
  return text;
}

json CmisChecksumJson(const std::uint8_t* image, std::string& text) {
  const std::uint8_t stored = image[kCmisChecksumOffset];
  const std::uint8_t computed = CmisChecksum(image);
  const bool ok = stored == computed;
  text += "CC_PAGE00 (byte 222)  0x" + Hex2(stored) +
          (ok ? "  ok\n" : "  wrong, the bytes sum to 0x" + Hex2(computed) + "\n");
  return {{"page00", {{"stored", stored}, {"computed", computed}, {"ok", ok}}}};
}

json ChecksumsJson(const std::uint8_t* block, std::string& text) {
  struct Sum {
    const char* name;
    const char* label;
    int offset;
    std::uint8_t computed;
  };
  const Sum sums[] = {{"cc_base", "CC_BASE (byte 63)", kCcBaseOffset, CcBase(block)},
                      {"cc_ext", "CC_EXT (byte 95) ", kCcExtOffset, CcExt(block)}};
  json checksums = json::object();
  for (const Sum& sum : sums) {
    const std::uint8_t stored = block[sum.offset];
    const bool ok = stored == sum.computed;
    checksums[sum.name] = {{"stored", stored}, {"computed", sum.computed}, {"ok", ok}};
    text += std::string(sum.label) + "  0x" + Hex2(stored) +
            (ok ? "  ok\n" : "  wrong, the bytes sum to 0x" + Hex2(sum.computed) + "\n");
  }
  return checksums;
}

// The memories of the file that a full decode shows: SFP A0h and, in a
// 512-byte image, A2h (a 384-byte save holds the user area of A2h, which
// has no fields); a paged module's identity page and, in a 640-byte dump,
// its lower page and QSFP page 03h. nullopt for an SFP in a paged dump.
std::optional<FullDecode> DecodeFileMemory(const DecodedFile& file, const std::string& type,
                                           std::size_t identityOffset,
                                           const std::optional<CmisLayout>& cmis) {
  const std::span<const std::uint8_t> bytes(file.bytes);
  if (cmis) return DecodeCmisMemory(CmisImage(bytes, *cmis));
  if (!IsPagedFamily(type)) {
    if (file.pagedDump) return std::nullopt;
    const std::span<const std::uint8_t> a0 = bytes.first(std::min(bytes.size(), kDeviceBytes));
    FullDecode decode{{"a0", DecodeSfpA0(a0)}};
    if (bytes.size() == kLongestCodeImage) {
      decode.push_back({"a2", DecodeSfpA2(bytes.subspan(kDeviceBytes), a0)});
    }
    return decode;
  }
  PagedMemory memory{.identity = bytes.subspan(identityOffset, kPageBytes)};
  if (file.pagedDump) {
    memory.lower = bytes.first(kPageBytes);
    if (type == "QSFP" && QsfpHasUpperPages(memory.lower)) {
      memory.page03 = bytes.subspan(kPageBytes + 3 * kPageBytes, kPageBytes);
    }
  }
  return DecodePagedMemory(type, memory);
}

int RunDecode(CommandContext& context) {
  Reporter& reporter = context.reporter;
  const std::string& path = context.options.file;
  std::string error;
  const std::optional<DecodedFile> file =
      ReadDecodedFile(path, context.options.type && IsCmisFamily(*context.options.type), error);
  if (!file) return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}}, error);

  const std::uint8_t identifier = file->bytes[0];
  int code = kExitOk;
  const std::string type = LayoutType(context, identifier, code);
  if (code != kExitOk) return code;
  const std::size_t blockOffset = IdentityBlockOffset(*file, type);
  const bool cmis = IsCmisFamily(type);
  if (cmis ? file->bytes.size() < kDeviceBytes || file->bytes.size() % kPageBytes != 0
           : blockOffset + kPageBytes > file->bytes.size()) {
    return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}},
                            path + ": holds no identity page for " + type);
  }
  if (!cmis && (file->headedPages || !context.options.pages.empty())) {
    return reporter.Failure("decode", ErrorCode::Usage, {{"file", path}},
                            path + ": pages are named for CMIS dumps only, not for " + type);
  }
  std::optional<CmisLayout> layout;
  if (cmis) {
    layout = CmisLayoutOf(*file, context.options.pages, error);
    if (!layout)
      return reporter.Failure("decode", ErrorCode::Usage, {{"file", path}}, path + ": " + error);
  }
  if (!cmis && file->bytes.size() > kLongestCodeImage && !file->pagedDump) {
    return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}},
                            path + ": a CMIS dump, not " + type);
  }
  const std::uint8_t* block = file->bytes.data() + blockOffset;
  const std::optional<std::string> family = FamilyOfIdentifier(identifier);
  std::string head = "file           " + path + " (" + std::to_string(file->bytes.size()) +
                     " bytes, " + type + ")\n";
  if (layout) head += CmisPagesText(*layout);
  std::string checksumText;
  json fields = {{"file", path},
                 {"length", file->bytes.size()},
                 {"module_type", type},
                 {"identifier", identifier},
                 {"family", family ? json(*family) : json(nullptr)},
                 {"identity_offset", blockOffset},
                 {"checksums", cmis ? CmisChecksumJson(block, checksumText)
                                    : ChecksumsJson(block, checksumText)},
                 {"identity", nullptr}};
  if (layout) {
    json pages = json::array();
    for (const int page : layout->pages) pages.push_back(Hex2(static_cast<unsigned>(page)));
    fields["pages"] = std::move(pages);
    fields["pages_not_named"] = layout->unnamedPages;
  }
  const DecodedIdentity decoded = DecodeFields(block, type);
  if (decoded.fault != ChecksumFault::None) {
    reporter.Status(decoded.fault == ChecksumFault::CcBase   ? "CC_BASE(0x3F) 错误"
                    : decoded.fault == ChecksumFault::Page00 ? "CC_PAGE00(0xDE) 错误"
                                                             : "CC_EXT(0x5F) 错误");
  } else {
    fields["identity"] = IdentityJson(decoded.texts, true, SummarizeIdentity(block, type));
  }
  if (context.options.all) {
    const std::optional<FullDecode> every = DecodeFileMemory(*file, type, blockOffset, layout);
    if (!every) {
      return reporter.Failure("decode", ErrorCode::FileUnreadable, std::move(fields),
                              path + ": a " + std::to_string(file->bytes.size()) +
                                  "-byte dump is a paged module's, not " + type);
    }
    return ReportFullDecode(context, "decode", std::move(fields), *every, head);
  }
  if (decoded.fault != ChecksumFault::None) {
    reporter.Print(head + checksumText);
    return reporter.Failure("decode", ErrorCode::Checksum, std::move(fields));
  }
  const std::string text = head + checksumText + IdentityText(fields["identity"]);
  reporter.Success("decode", std::move(fields), text);
  return kExitOk;
}

void AddDecodeOptions(CLI::App& command, Options& options) {
  command
      .add_option("file", options.file,
                  "code file (.bin), module saved by save (.bin, .dat), a 640-byte dump of "
                  "a paged module or a CMIS image or dump (whole 128-byte pages); raw or as hex "
                  "text, with page headers (page 04h:) as read a0 --all --format hex writes them")
      ->required();
  command.add_option("--pages", options.pages,
                     "a CMIS dump's upper pages in file order, in hex: 00,01,02,04,10,11,12,13");
  command.add_flag("--all", options.all,
                   "every field of the memory in the file, as ethtool -m shows them (SFP A0h and "
                   "A2h, QSFP lower page and pages 00h and 03h, XFP lower memory and table 01h, "
                   "CMIS lower page and pages 00h, 01h, 02h, 04h, 11h and 12h)");
}

}  // namespace

const Command kDecodeCommand{"decode",
                             "show the identity and checksums of a code file or dump; --all: "
                             "every field",
                             AddDecodeOptions, RunDecode};

}  // namespace tavrel::cli
