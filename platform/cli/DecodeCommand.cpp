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
// lower page and up to six upper pages.
constexpr std::size_t kLongestCodeImage = 512;
constexpr std::size_t kPagedDumpBytes = 640;
constexpr std::size_t kLongestCmisDump = 896;
// A dump kept as hex text takes two characters a byte, and some blanks.
constexpr std::size_t kLongestHexText = 2 * kLongestCmisDump + 64;
constexpr std::array<std::size_t, 5> kDecodedSizes = {128, 256, 384, 512, kPagedDumpBytes};

// A file to decode: a code file (.bin), a module saved by `save` (.bin or
// .dat), or a dump of a paged or CMIS module, as bytes or as hex text.
struct DecodedFile {
  std::vector<std::uint8_t> bytes;
  bool pagedDump = false;
};

// Memory dumps are often kept as one hex string; a module's bytes never
// read as hex digits alone (its identifier byte is no digit).
std::optional<std::vector<std::uint8_t>> HexTextBytes(const std::vector<std::uint8_t>& raw) {
  std::string digits;
  for (const std::uint8_t c : raw) {
    if (std::isxdigit(c)) {
      digits.push_back(static_cast<char>(c));
    } else if (!std::isspace(c)) {
      return std::nullopt;
    }
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::optional<DecodedFile> ReadDecodedFile(const std::string& path, std::string& error) {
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
  DecodedFile decoded;
  decoded.bytes.resize(kLongestHexText + 1);
  file.read(reinterpret_cast<char*>(decoded.bytes.data()),
            static_cast<std::streamsize>(decoded.bytes.size()));
  decoded.bytes.resize(static_cast<std::size_t>(file.gcount()));
  // Longer than any hex text of a dump: only its beginning was read, and
  // whatever that beginning held is not the file.
  if (decoded.bytes.size() > kLongestHexText) {
    error = path + ": longer than any code file or dump";
    return std::nullopt;
  }
  if (std::optional<std::vector<std::uint8_t>> hex = HexTextBytes(decoded.bytes)) {
    decoded.bytes = std::move(*hex);
  }
  const std::size_t length = decoded.bytes.size();
  if (length < kPageBytes) {
    error = path + ": shorter than 128 bytes";
    return std::nullopt;
  }
  // A length between the sizes is a file cut short or grown: its layout
  // cannot be told, and decoding it as if whole would show bytes out of place.
  if (std::find(kDecodedSizes.begin(), kDecodedSizes.end(), length) == kDecodedSizes.end() &&
      !CmisImagePages(length)) {
    error = path + ": " + std::to_string(length) +
            " bytes; a code file holds 128, 256, 384 or 512 bytes, a paged module's dump 640, "
            "a CMIS dump 768 or 896";
    return std::nullopt;
  }
  decoded.pagedDump = length == kPagedDumpBytes;
  return decoded;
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

// Where each page of a CMIS image lies in it, by the image's length.
std::optional<CmisPages> CmisImage(std::span<const std::uint8_t> bytes) {
  const std::optional<std::vector<int>> pages = CmisImagePages(bytes.size());
  if (!pages) return std::nullopt;
  CmisPages image{.lower = bytes.first(kPageBytes)};
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const std::span<const std::uint8_t> page = bytes.subspan(kPageBytes * (i + 1), kPageBytes);
    switch ((*pages)[i]) {
      case 0x00:
        image.page00 = page;
        break;
      case 0x01:
        image.page01 = page;
        break;
      case 0x02:
        image.page02 = page;
        break;
      case 0x11:
        image.page11 = page;
        break;
      default:
        break;  // pages without fields of their own
    }
  }
  return image;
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
                                           std::size_t identityOffset) {
  const std::span<const std::uint8_t> bytes(file.bytes);
  if (IsCmisFamily(type)) {
    const std::optional<CmisPages> image = CmisImage(bytes);
    if (!image) return std::nullopt;
    return DecodeCmisMemory(*image);
  }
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
  const std::optional<DecodedFile> file = ReadDecodedFile(path, error);
  if (!file) return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}}, error);

  const std::uint8_t identifier = file->bytes[0];
  int code = kExitOk;
  const std::string type = LayoutType(context, identifier, code);
  if (code != kExitOk) return code;
  const std::size_t blockOffset = IdentityBlockOffset(*file, type);
  const bool cmis = IsCmisFamily(type);
  if (cmis ? !CmisImagePages(file->bytes.size()) : blockOffset + kPageBytes > file->bytes.size()) {
    return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}},
                            path + ": holds no identity page for " + type);
  }
  if (!cmis && file->bytes.size() > kLongestCodeImage && !file->pagedDump) {
    return reporter.Failure("decode", ErrorCode::FileUnreadable, {{"file", path}},
                            path + ": a CMIS dump, not " + type);
  }
  const std::uint8_t* block = file->bytes.data() + blockOffset;
  const std::optional<std::string> family = FamilyOfIdentifier(identifier);
  const std::string head = "file           " + path + " (" + std::to_string(file->bytes.size()) +
                           " bytes, " + type + ")\n";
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
  const DecodedIdentity decoded = DecodeFields(block, type);
  if (decoded.fault != ChecksumFault::None) {
    reporter.Status(decoded.fault == ChecksumFault::CcBase   ? "CC_BASE(0x3F) 错误"
                    : decoded.fault == ChecksumFault::Page00 ? "CC_PAGE00(0xDE) 错误"
                                                             : "CC_EXT(0x5F) 错误");
  } else {
    fields["identity"] = IdentityJson(decoded.texts, true, SummarizeIdentity(block, type));
  }
  if (context.options.all) {
    const std::optional<FullDecode> every = DecodeFileMemory(*file, type, blockOffset);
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
                  "a paged module or a CMIS image or dump (256 to 896 bytes); raw or as hex text")
      ->required();
  command.add_flag("--all", options.all,
                   "every field of the memory in the file, as ethtool -m shows them (SFP A0h and "
                   "A2h, QSFP lower page and pages 00h and 03h, XFP lower memory and table 01h, "
                   "CMIS lower page and pages 00h, 01h, 02h and 11h)");
}

}  // namespace

const Command kDecodeCommand{"decode",
                             "show the identity and checksums of a code file or dump; --all: "
                             "every field",
                             AddDecodeOptions, RunDecode};

}  // namespace tavrel::cli
