// decode --all and read a0|a2 --all: which memories of a file or a module
// reach the full field decode, how its fields are printed and typed, and
// what a wrong checksum does. The fields' values themselves are checked
// against the standards in field_decode_test.cpp; here the library's own
// output for the same bytes is the reference.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/FieldDecode.h"
#include "memory/IdentityBlock.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

using testing::ModuleImage;
using testing::Slice;
using Bytes = std::vector<std::uint8_t>;

// PagedDump reads a paged module's lower and upper pages under this one device address.
constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;

// What the library decodes, memory by memory, as the command line should
// show it.
using Expected = std::vector<std::pair<std::string, std::vector<DecodedField>>>;

// The default size of 128 is one half page, the unit in which the paged dumps are laid out. The
// result is a view into the caller's bytes, so the vector must outlive it.
std::span<const std::uint8_t> Part(const Bytes& bytes, std::size_t from, std::size_t size = 128) {
  return Slice(bytes, from, size);
}

// The memories of a paged module's decode, split by the page each field
// names.
Expected ByPage(const std::vector<DecodedField>& fields,
                const std::vector<std::pair<std::string, int>>& pages) {
  // The outer loop runs over `pages`, so memories come out in the caller's order while the fields
  // of each keep the decoder's order; ExpectDecode depends on both. A memory without a matching
  // field still gets an empty entry, and a field whose page is not listed is dropped.
  Expected expected;
  for (const auto& [memory, page] : pages) {
    auto& part = expected.emplace_back(memory, std::vector<DecodedField>{}).second;
    for (const DecodedField& field : fields) {
      if (field.page == page) part.push_back(field);
    }
  }
  return expected;
}

Expected SfpImage(const Bytes& image) {
  // An image shorter than 256 bytes goes to the decoder as it is; a longer one is cut where A2h
  // begins.
  const auto a0 = Part(image, 0, std::min<std::size_t>(image.size(), 256));
  Expected expected = {{"a0", DecodeSfpA0(a0)}};
  // Only an image of exactly 512 bytes has its second half decoded. The A0h bytes go along because
  // byte 92 in them decides whether the calibration constants are shown.
  if (image.size() == 512) expected.emplace_back("a2", DecodeSfpA2(Part(image, 256, 256), a0));
  return expected;
}

Expected QsfpDump(const Bytes& dump, bool withPage03 = true) {
  // Upper page p starts at 128 * (p + 1), so page 03h is at 512. Without it the decoder gets an
  // empty span and "page03" is also left out of the list below, since ByPage would otherwise
  // expect it as an empty memory.
  const auto page03 = withPage03 ? Part(dump, 512) : std::span<const std::uint8_t>();
  return ByPage(
      DecodeQsfp(Part(dump, 0), Part(dump, 128), page03),
      withPage03
          ? std::vector<std::pair<std::string, int>>{{"lower", -1}, {"page00", 0}, {"page03", 3}}
          : std::vector<std::pair<std::string, int>>{{"lower", -1}, {"page00", 0}});
}

Expected XfpDump(const Bytes& dump) {
  // Page 01h starts at 128 * (1 + 1) = 256; the 128 bytes of page 00h before it are skipped.
  return ByPage(DecodeXfp(Part(dump, 0), Part(dump, 256)), {{"lower", -1}, {"page01", 1}});
}

// A paged module's memory as a dump: lower page, then upper pages 0..3.
Bytes PagedDump(const sim::SimulatedModule& module) {
  const sim::HalfPage& lower = module.Lower(kA0);
  Bytes dump(lower.begin(), lower.end());
  // Four upper pages of 128 bytes after the lower one make 640 bytes, the layout whose offsets
  // QsfpDump and XfpDump use.
  for (std::uint8_t page = 0; page < 4; ++page) {
    const sim::HalfPage upper = module.UpperCopy(kA0, page);
    dump.insert(dump.end(), upper.begin(), upper.end());
  }
  return dump;
}

std::string ValueType(const FieldValue& value) {
  // The cases follow the order of FieldValue's alternatives, so reordering them or inserting one
  // means renumbering here. Alternatives 1 and 2 share a name because the check does not tell
  // kinds of JSON number apart.
  switch (value.index()) {
    case 0:
      return "null";
    case 1:
    case 2:
      return "number";
    case 3:
      return "boolean";
    case 4:
      return "string";
    default:
      return "array";
  }
}

std::string JsonType(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "boolean";
  if (value.is_string()) return "string";
  // ValueType never returns "object", so a value printed as a JSON object fails the comparison
  // whatever the field holds.
  return value.is_array() ? "array" : "object";
}

// One field object: exactly the documented members, the library's field in
// each, the value with its JSON type.
void ExpectField(const json& object, const DecodedField& field, const std::string& memory) {
  SCOPED_TRACE(field.key);
  std::set<std::string> members;
  for (const auto& [name, value] : object.items()) members.insert(name);
  // Comparing whole sets makes an undocumented extra member fail as well as a missing one. Powers
  // in mW carry two members more than other fields.
  std::set<std::string> documented = {"key",    "label", "text", "value",  "unit",
                                      "memory", "group", "page", "offset", "width"};
  if (field.unit == "mW") documented.insert({"dbm", "below_range"});
  EXPECT_EQ(members, documented);
  EXPECT_EQ(object["key"], field.key);
  EXPECT_EQ(object["label"], field.label);
  EXPECT_EQ(object["text"], field.text);
  EXPECT_EQ(JsonType(object["value"]), ValueType(field.value));
  // Lists are compared element by element. For the other types only the JSON type is checked here,
  // and the content through `text`.
  if (const auto* names = std::get_if<std::vector<std::string>>(&field.value)) {
    EXPECT_EQ(object["value"], *names);
  }
  EXPECT_EQ(object["unit"], field.unit.empty() ? json(nullptr) : json(field.unit));
  if (field.unit == "mW") {
    // A power that has no dBm figure must have a null `dbm` and `below_range` true; one that has
    // it, the reverse.
    EXPECT_EQ(object["dbm"].is_null(), !field.dbm.has_value());
    EXPECT_EQ(object["below_range"], !field.dbm.has_value());
  }
  EXPECT_EQ(object["memory"], memory);
  EXPECT_EQ(object["group"], field.group);
  // A negative page, such as the -1 that marks the lower page, is printed as null rather than as a
  // number.
  EXPECT_EQ(object["page"], field.page < 0 ? json(nullptr) : json(field.page));
  EXPECT_EQ(object["offset"], field.offset);
  EXPECT_EQ(object["width"], field.width);
}

// The document's `decoded` and `fields` against the library's decode.
void ExpectDecode(const json& document, const Expected& expected) {
  json memories = json::array();
  for (const auto& [memory, fields] : expected) memories.push_back(memory);
  EXPECT_EQ(document["decoded"], memories);
  const json& objects = document["fields"];
  // One index runs through all memories, because `fields` is a single flat array. With memories of
  // 3 and 2 fields the second one starts at objects[3].
  std::size_t next = 0;
  for (const auto& [memory, fields] : expected) {
    for (const DecodedField& field : fields) {
      // Stops before indexing past the array. A fatal failure leaves only this function, so the
      // calling test goes on to its next check.
      ASSERT_LT(next, objects.size()) << "missing from " << field.key;
      ExpectField(objects[next++], field, memory);
    }
  }
  // Catches fields that the document has beyond the expected ones, which the loop above cannot
  // see.
  EXPECT_EQ(next, objects.size());
}

std::string ExpectedText(const Expected& expected) {
  std::vector<DecodedField> all;
  for (const auto& [memory, fields] : expected) all.insert(all.end(), fields.begin(), fields.end());
  // The memories are joined before rendering, so the text is that of one field list and their
  // names do not enter into it.
  return RenderFieldsText(all);
}

class DecodeAllTest : public CliTest {
 protected:
  void PlugIn(const sim::SimulatedModule& module) const {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // following Run reads it. Each call overwrites the module plugged in before.
    std::ofstream(simFile) << sim::ModuleStateText({.module = module, .password = std::nullopt});
  }
};

TEST_F(DecodeAllTest, EachRealImageShowsEveryFieldOfTheMemoriesItHolds) {
  struct Case {
    const char* fixture;
    const char* savedAs;
    // A plain function pointer has no default arguments, so QsfpDump with its second parameter
    // needs the lambda in the table, while SfpImage fits directly.
    Expected (*expected)(const Bytes&);
    const char* errorCode;  // nullptr: exit 0
  };
  const Case cases[] = {
      {"sfp-flexoptix-a0a2.hex", "flexoptix.bin", SfpImage, nullptr},
      {"sfp-oem-lr-a0a2.hex", "oem-lr.dat", SfpImage, nullptr},
      {"sfp-brocade-a0.hex", "brocade.bin", SfpImage, nullptr},
      {"sfp-finisar-a0low.hex", "finisar.bin", SfpImage, nullptr},
      {"sfp-qstar-a0low.hex", "qstar.dat", SfpImage, nullptr},
      {"qsfp28-fs-lower-upper00-03.hex", "qsfp28.bin", [](const Bytes& b) { return QsfpDump(b); },
       nullptr},
      // CC_BASE as published is wrong: every field is shown all the same.
      {"sfp-oem-sr-badccbase-a0a2.hex", "bad.bin", SfpImage, "checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes image = ModuleImage(c.fixture);
    ASSERT_FALSE(image.empty());
    const std::string path = folder.Write(c.savedAs, image);
    const Expected expected = c.expected(image);

    const CliRun run = Run({"decode", "--all", path, "--json"});
    EXPECT_EQ(run.code, c.errorCode ? kExitFailed : kExitOk) << run.out;
    const json document = run.Document();
    EXPECT_EQ(document["ok"], c.errorCode == nullptr);
    // value() falls back to "" when the member is absent, so a successful decode must have no
    // error code, or an empty one.
    EXPECT_EQ(document.value("error_code", ""), c.errorCode ? c.errorCode : "");
    EXPECT_EQ(document["file"], path);
    ExpectDecode(document, expected);

    const CliRun text = Run({"decode", path, "--all"});
    EXPECT_EQ(text.code, run.code);
    // The module type in the heading is taken from the JSON run, which ties the two outputs
    // together. The field text must follow it with nothing in between or after.
    EXPECT_EQ(text.out, "file           " + path + " (" + std::to_string(image.size()) +
                            " bytes, " + document["module_type"].get<std::string>() + ")\n" +
                            ExpectedText(expected));
  }
}

TEST_F(DecodeAllTest, AWrongChecksumIsNamedAndTheIdentityLeftOut) {
  const CliRun run = Run(
      {"decode", "--all", folder.Write("bad.bin", ModuleImage(testing::kBadCcBaseSfp)), "--json"});
  const json document = run.Document();
  EXPECT_EQ(document["status"], "CC_BASE(0x3F) 错误");
  EXPECT_EQ(document["error"], "wrong checksum: CC_BASE (byte 63)");
  EXPECT_EQ(document["checksums"]["cc_base"]["ok"], false);
  EXPECT_TRUE(document["identity"].is_null());

  // A diagnostics checksum counts as much as the identity's.
  Bytes image = ModuleImage(testing::kFlexoptixSfp);
  // Offset 351 is A2h byte 95, the checksum itself. Adding one changes it whatever its value, even
  // FFh, which wraps to 00h. A0h is untouched, so the identity is still reported.
  ++image[256 + 95];
  const CliRun dmi = Run({"decode", "--all", folder.Write("dmi.bin", image), "--json"});
  EXPECT_EQ(dmi.code, kExitFailed);
  EXPECT_EQ(dmi.Document()["error_code"], "checksum");
  EXPECT_EQ(dmi.Document()["error"], "wrong checksum: CC_DMI (byte 95)");
  EXPECT_EQ(dmi.Document()["identity"]["vendor_name"], "FLEXOPTIX");
}

// The memories a file holds follow its size and the module type.
TEST_F(DecodeAllTest, TheFileSizeAndTheTypeChooseTheMemories) {
  const Bytes sfp = ModuleImage(testing::kFlexoptixSfp);
  const Bytes qsfp = ModuleImage(testing::kFsQsfp28);
  Bytes flatQsfp = qsfp;
  flatQsfp[2] |= 0x04;  // upper page 00h only: bytes 512..639 are no page 03h
  const Bytes xfp = PagedDump(sim::MakeDemoModule("XFP"));
  // A save of an SFP: A0h and the user area of A2h, which has no fields.
  const Bytes saved(sfp.begin(), sfp.begin() + 384);
  // A paged code file: the identity page, then Table 2.
  Bytes qsfpCode(qsfp.begin() + 128, qsfp.begin() + 256);
  // Fills bytes 128..255 with a pattern. The expected decode has page 00h alone, so a field read
  // from this half would show up as an extra one.
  qsfpCode.resize(256, 0x5A);

  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> type;
    Expected expected;
  };
  // The code file begins at module byte 128 and has no lower page, hence the empty first span for
  // DecodeQsfp and the single "page00" entry.
  const Case cases[] = {
      {"saved.dat", saved, {}, {{"a0", DecodeSfpA0(Part(sfp, 0, 256))}}},
      {"flat.bin", flatQsfp, {}, QsfpDump(flatQsfp, false)},
      {"qsfp-code.bin",
       qsfpCode,
       {"--type", "QSFP"},
       ByPage(DecodeQsfp({}, Part(qsfp, 128)), {{"page00", 0}})},
      {"xfp-dump.bin", xfp, {}, XfpDump(xfp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.type;
    // The --type option goes before the command name, so the case's options come first in the
    // argument list.
    args.insert(args.end(), {"decode", folder.Write(c.name, c.bytes), "--all", "--json"});
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitOk) << run.out;
    ExpectDecode(run.Document(), c.expected);
  }
  // ExpectDecode looks only at `decoded` and `fields`; the identity of an XFP dump is checked
  // separately.
  EXPECT_EQ(Run({"decode", "--all", folder.Write("xfp.bin", xfp), "--json"})
                .Document()["identity"]["vendor_name"],
            "TAVREL DEMO");

  // A 640-byte dump is a paged module's; its identifier says so before the
  // size does.
  const CliRun sfpDump =
      Run({"--type", "SFP", "decode", "--all", folder.Write("dump.bin", qsfp), "--json"});
  EXPECT_EQ(sfpDump.code, kExitFailed);
  EXPECT_EQ(sfpDump.Document()["error_code"], "type_mismatch");
}

// ---- read a0|a2 --all on the simulated board

sim::SimulatedModule RealSfp(const Bytes& image) {
  // Needs an image with both halves, 512 bytes; the A0h-only fixtures do not fit.
  return sim::SimulatedModule::FromSfpImage(Part(image, 0, 256), Part(image, 256, 256));
}

TEST_F(DecodeAllTest, ReadAllDecodesWhatTheModuleHolds) {
  const Bytes sfp = ModuleImage(testing::kFlexoptixSfp);
  // Externally calibrated: A2h then shows its calibration constants, which
  // only A0h byte 92 asks for.
  Bytes external = sfp;
  external[92] |= 0x10;
  // Byte 92 is covered by the extended checksum, so changing it without this would turn the case
  // into a wrong-checksum one.
  RecomputeChecksums(external.data());
  const Bytes qsfp = ModuleImage(testing::kFsQsfp28);
  Bytes flatQsfp = qsfp;
  flatQsfp[2] |= 0x04;
  const sim::SimulatedModule xfp = sim::MakeDemoModule("XFP");

  struct Case {
    const char* name;
    sim::SimulatedModule module;
    const char* area;
    // The device the command reports having read, which differs from the area asked for when a
    // paged module is read as a2.
    const char* device;
    Expected expected;
  };
  const Case cases[] = {
      {"SFP A0h", RealSfp(sfp), "a0", "A0", {{"a0", DecodeSfpA0(Part(sfp, 0, 256))}}},
      {"SFP A2h",
       RealSfp(sfp),
       "a2",
       "A2",
       {{"a2", DecodeSfpA2(Part(sfp, 256, 256), Part(sfp, 0, 256))}}},
      {"SFP A2h, external calibration",
       RealSfp(external),
       "a2",
       "A2",
       {{"a2", DecodeSfpA2(Part(external, 256, 256), Part(external, 0, 256))}}},
      // A paged module has no A2h: both areas decode its pages.
      {"QSFP", sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, qsfp), "a0", "A0",
       QsfpDump(qsfp)},
      {"QSFP as a2", sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, qsfp), "a2",
       "A0", QsfpDump(qsfp)},
      {"QSFP, flat memory", sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, flatQsfp),
       "a0", "A0", QsfpDump(flatQsfp, false)},
      {"XFP", xfp, "a2", "A0", XfpDump(PagedDump(xfp))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before both runs of the case, since the simulated board takes its module from this
    // file.
    PlugIn(c.module);
    const CliRun run = Run({"--board", Sim(), "read", c.area, "--all", "--json"});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    const json document = run.Document();
    EXPECT_EQ(document["area"], c.area);
    EXPECT_EQ(document["device"], c.device);
    ExpectDecode(document, c.expected);

    const CliRun text = Run({"--board", Sim(), "read", c.area, "--all"});
    EXPECT_EQ(text.code, kExitOk);
    // Unlike `decode`, `read --all` prints no heading line: its output is the rendered fields and
    // nothing else.
    EXPECT_EQ(text.out, ExpectedText(c.expected));
  }
}

TEST_F(DecodeAllTest, ReadAllShowsAWrongChecksumAndFails) {
  PlugIn(RealSfp(ModuleImage(testing::kBadCcBaseSfp)));
  const CliRun run = Run({"--board", Sim(), "read", "a0", "--all", "--json"});
  EXPECT_EQ(run.code, kExitFailed);
  const json document = run.Document();
  EXPECT_EQ(document["error_code"], "checksum");
  // Guards the [0] below, and shows that a wrong checksum fails the command without holding back
  // the fields.
  ASSERT_FALSE(document["fields"].empty());
  EXPECT_EQ(document["fields"][0]["key"], "identifier");
  // A2h has its own checksum, which holds.
  EXPECT_EQ(Run({"--board", Sim(), "read", "a2", "--all"}).code, kExitOk);
}

TEST_F(DecodeAllTest, ReadAllTakesNoRangeNorOutputFormat) {
  for (const std::vector<std::string>& more :
       std::vector<std::vector<std::string>>{{"--page", "0"},
                                             {"--offset", "8"},
                                             {"--length", "8"},
                                             {"-o", "x.bin"},
                                             {"--format", "hex"}}) {
    SCOPED_TRACE(more.front());
    std::vector<std::string> args = {"--board", Sim(), "read", "a0", "--all", "--json"};
    // The extra option comes last, after --json, and the refusal must still arrive as a JSON
    // document.
    args.insert(args.end(), more.begin(), more.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_EQ(run.Document()["error_code"], "usage");
  }
  // The json format is the exception: it does not conflict with --all, whereas hex in the list
  // above is a usage error.
  EXPECT_EQ(Run({"--board", Sim(), "read", "a0", "--all", "--format", "json"}).code, kExitOk);
}

}  // namespace
}  // namespace tavrel::cli
