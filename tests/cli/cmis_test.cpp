#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/CmisIdentity.h"
#include "platform/cli/ExitCodes.h"
#include "platform/sim/SimulatedModule.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

constexpr std::uint8_t kA0 = 0xA0;

using CmisCliTest = SimCliTest;

// A CMIS code image for the demo module: its lower page as the module
// would show it, but with bytes of its own there (a code file saved from
// another module), and page 00h with a serial number of its own.
std::vector<std::uint8_t> CodeImage(const std::string& serial) {
  const sim::SimulatedModule demo = sim::MakeDemoModule("QSFP-DD");
  std::vector<std::uint8_t> image(demo.Lower(kA0).begin(), demo.Lower(kA0).end());
  const sim::HalfPage page00 = demo.UpperCopy(kA0, 0);
  image.insert(image.end(), page00.begin(), page00.end());
  image[3] = 0x03;   // another module state
  image[14] = 0x7F;  // another temperature
  WriteTextField(image.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width, serial);
  RecomputeCmisChecksum(image.data());
  return image;
}

TEST_F(CmisCliTest, ACodeImageIsWrittenToPage00AndTheLowerPageIsLeftToTheModule) {
  const std::vector<std::uint8_t> image = CodeImage("SIM0001");
  const std::string file = folder.Write("SIM0001.bin", image);
  const sim::HalfPage lowerBefore = sim::MakeDemoModule("QSFP-DD").Lower(kA0);

  ASSERT_EQ(Run({"--type", "QSFP-DD", "write", file}), kExitOk) << lastOutput;
  EXPECT_EQ(Run({"verify", file}), kExitOk) << lastOutput;

  const std::string read = folder.File("read.bin");
  ASSERT_EQ(Run({"read", "a0", "-o", read}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> module = FileBytes(read);
  ASSERT_EQ(module.size(), 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(module.begin() + 128, module.end()),
            std::vector<std::uint8_t>(image.begin() + 128, image.end()));
  EXPECT_EQ(module[3], lowerBefore[3]);
  EXPECT_EQ(module[14], lowerBefore[14]);

  ASSERT_EQ(Run({"status"}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("serial number  SIM0001"), std::string::npos) << lastOutput;
  EXPECT_NE(lastOutput.find("(QSFP-DD)"), std::string::npos) << lastOutput;

  ASSERT_EQ(Run({"decode", "--all", read}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("SIM0001"), std::string::npos);

  ASSERT_EQ(Run({"ddm"}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("ch4"), std::string::npos) << lastOutput;
}

// Pages 01h and 02h of a longer image go out only when asked for.
TEST_F(CmisCliTest, PagesAfterPage00AreWrittenOnlyWhenAsked) {
  std::vector<std::uint8_t> image = CodeImage("SIM0003");
  for (int i = 0; i < 256; ++i) image.push_back(static_cast<std::uint8_t>(i * 3 + 7));
  const std::string file = folder.Write("SIM0003.bin", image);
  const std::vector<std::uint8_t> page01(image.begin() + 256, image.begin() + 384);
  const std::vector<std::uint8_t> page02(image.begin() + 384, image.end());
  const std::string read = folder.File("page.bin");
  const auto page = [&](const char* number) {
    // The same file each time: an output file is replaced only when asked.
    EXPECT_EQ(Run({"read", "a0", "--page", number, "-o", read, "--force"}), kExitOk) << lastOutput;
    return FileBytes(read);
  };

  ASSERT_EQ(Run({"--type", "QSFP-DD", "write", file}), kExitOk) << lastOutput;
  EXPECT_NE(page("1"), page01);
  EXPECT_EQ(Run({"verify", "--cmis-pages", file}), kExitFailed) << lastOutput;

  // Another serial number: the first one is in the record already.
  std::vector<std::uint8_t> next = image;
  WriteTextField(next.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width,
                 "SIM0004");
  RecomputeCmisChecksum(next.data());
  const std::string nextFile = folder.Write("SIM0004.bin", next);
  ASSERT_EQ(Run({"write", "--cmis-pages", nextFile}), kExitOk) << lastOutput;
  EXPECT_EQ(page("1"), page01);
  EXPECT_EQ(page("2"), page02);
  EXPECT_EQ(Run({"verify", "--cmis-pages", nextFile}), kExitOk) << lastOutput;
}

TEST_F(CmisCliTest, SaveReadsTheLowerPageAndPage00) {
  ASSERT_EQ(Run({"--type", "OSFP", "status"}), kExitOk) << lastOutput;
  const std::string saved = folder.File("saved.bin");
  ASSERT_EQ(Run({"save", saved}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> bytes = FileBytes(saved);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 0x19);
  EXPECT_EQ(bytes[kCmisChecksumOffset], CmisChecksum(bytes.data()));
}

// The rows of the fault matrix that a command line meets before any byte
// goes out: a file whose page 00h sum is wrong, a file of another family.
TEST_F(CmisCliTest, AFileThatIsNoSoundCmisImageIsNotWritten) {
  std::vector<std::uint8_t> badSum = CodeImage("SIM0002");
  badSum[kCmisVendorPnField.offset] ^= 0x01;
  const std::string bad = folder.Write("bad.bin", badSum);
  ASSERT_EQ(Run({"--type", "QSFP-DD", "status"}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> before = FileBytes(simFile);
  EXPECT_EQ(Run({"write", bad}), kExitFailed) << lastOutput;
  EXPECT_EQ(FileBytes(simFile), before);
}

// The four shared dumps decode whole from their hex text.
TEST_F(CmisCliTest, TheSharedDumpsDecodeFromTheirHexText) {
  for (const char* name :
       {"qsfpdd-amphenol-ndyyyf-0001.hex", "qsfpdd-innolight-t-dp4cnh-n00.hex",
        "qsfpdd-cig-trd5h20enf-lf000.hex", "qsfpdd-juniper-1w1-740-079871.hex"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TAVREL_TESTDATA_DIR) + "/modules/" + name;
    const CliRun run = CliTest::Run({"decode", "--all", path});
    EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_NE(run.out.find("Page 00h checksum"), std::string::npos);
  }
}

// OSFP (0x19) and QSFP112 ("QSFP+ or later with CMIS", 0x1E) take the
// QSFP-DD path: the same decode of the same pages, and a code image
// written to a simulated QSFP112 module as to a QSFP-DD.
TEST_F(CmisCliTest, OsfpAndQsfp112IdentifiersTakeTheQsfpDdPath) {
  const std::vector<std::uint8_t> dump = testing::ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  const CliRun qsfpDd = CliTest::Run({"decode", "--all", "--json", folder.Write("dd.bin", dump)});
  ASSERT_EQ(qsfpDd.code, kExitOk) << qsfpDd.out;
  for (const std::uint8_t identifier : {std::uint8_t{0x19}, std::uint8_t{0x1E}}) {
    SCOPED_TRACE(static_cast<int>(identifier));
    std::vector<std::uint8_t> other = dump;
    other[0] = other[128] = identifier;
    RecomputeCmisChecksum(other.data());
    const CliRun run =
        CliTest::Run({"decode", "--all", "--json", folder.Write("other.bin", other)});
    ASSERT_EQ(run.code, kExitOk) << run.out;
    json fields = run.Document()["fields"];
    json expected = qsfpDd.Document()["fields"];
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string key = fields[i]["key"];
      if (key == "identifier" || key == "page00_identifier" || key == "page00_checksum") continue;
      EXPECT_EQ(fields[i], expected[i]) << key;
    }
  }

  const sim::SimulatedModule demo = sim::MakeDemoModule("CMIS");
  std::vector<std::uint8_t> image(demo.Lower(kA0).begin(), demo.Lower(kA0).end());
  const sim::HalfPage page00 = demo.UpperCopy(kA0, 0);
  image.insert(image.end(), page00.begin(), page00.end());
  ASSERT_EQ(image[0], 0x1E);
  WriteTextField(image.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width,
                 "SIM0112");
  RecomputeCmisChecksum(image.data());
  const std::string file = folder.Write("SIM0112.bin", image);
  ASSERT_EQ(Run({"--type", "CMIS", "write", file}), kExitOk) << lastOutput;
  EXPECT_EQ(Run({"verify", file}), kExitOk) << lastOutput;
  ASSERT_EQ(Run({"status"}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("serial number  SIM0112"), std::string::npos) << lastOutput;
}

// ---- Dumps as they come: any list of pages

using Bytes = std::vector<std::uint8_t>;

// The dump's pages in another order: `order` lists, for each page of the
// new dump, its index among the upper pages of the old one.
Bytes Reordered(const Bytes& dump, const std::vector<int>& order) {
  Bytes out(dump.begin(), dump.begin() + 128);
  for (const int index : order) {
    out.insert(out.end(), dump.begin() + 128 * (index + 1), dump.begin() + 128 * (index + 2));
  }
  return out;
}

// The dump as text with a header above each upper page, as `read a0 --all
// --format hex` writes it.
std::string HeadedText(const Bytes& dump, const std::vector<std::string>& pages) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    if (i >= 128 && i % 128 == 0) text += "\npage " + pages[i / 128 - 1] + "h:\n";
    text += kDigits[dump[i] >> 4];
    text += kDigits[dump[i] & 0x0F];
  }
  return text + "\n";
}

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A decode's fields, without where the file put them.
json FieldsOf(const json& document) {
  return document.contains("fields") ? document["fields"] : json();
}

// Every shared dump decodes the same when its pages are named, by --pages
// or by headers in its text, as by its known layout; and in another order
// named by --pages it still decodes the same.
TEST_F(CmisCliTest, ADumpDecodesTheSameWhateverNamesItsPages) {
  struct Case {
    const char* fixture;
    std::vector<std::string> pages;
    std::vector<int> reorder;  // indices of the upper pages, page 00h first
  };
  const Case cases[] = {
      {"qsfpdd-amphenol-ndyyyf-0001.hex", {"00"}, {0}},
      {"qsfpdd-innolight-t-dp4cnh-n00.hex", {"00"}, {0}},
      {"qsfpdd-cig-trd5h20enf-lf000.hex", {"00", "01", "02", "10", "11"}, {0, 4, 2, 3, 1}},
      {"qsfpdd-juniper-1w1-740-079871.hex",
       {"00", "01", "02", "03", "10", "11"},
       {0, 5, 1, 4, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes dump = testing::ModuleImage(c.fixture);
    ASSERT_EQ(dump.size(), 128 * (c.pages.size() + 1));
    const CliRun known =
        CliTest::Run({"decode", "--all", "--json", folder.Write("dump.bin", dump)});
    ASSERT_EQ(known.code, kExitOk) << known.out;
    ASSERT_FALSE(FieldsOf(known.Document()).empty());
    EXPECT_EQ(known.Document()["pages_not_named"], 0);

    std::string list;
    for (const std::string& page : c.pages) list += (list.empty() ? "" : ",") + page;
    std::vector<std::string> reorderedPages;
    for (const int index : c.reorder) reorderedPages.push_back(c.pages[index]);
    std::string reorderedList;
    for (const std::string& page : reorderedPages) {
      reorderedList += (reorderedList.empty() ? "" : ",") + page;
    }
    const std::vector<std::vector<std::string>> ways = {
        {"--pages", list, folder.Write("listed.bin", dump)},
        {folder.Write("headed.txt", TextBytes(HeadedText(dump, c.pages)))},
        {"--pages", reorderedList, folder.Write("reordered.bin", Reordered(dump, c.reorder))},
        {folder.Write("reordered.txt",
                      TextBytes(HeadedText(Reordered(dump, c.reorder), reorderedPages)))},
    };
    for (const std::vector<std::string>& way : ways) {
      SCOPED_TRACE(way.front());
      std::vector<std::string> args = {"decode", "--all", "--json"};
      args.insert(args.end(), way.begin(), way.end());
      const CliRun run = CliTest::Run(args);
      ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
      EXPECT_EQ(FieldsOf(run.Document()), FieldsOf(known.Document()));
      EXPECT_EQ(run.Document()["identity"], known.Document()["identity"]);
    }
  }
}

// A coherent module's dump, 1280 bytes: without a page list the identity
// still decodes and the rest is counted; with one, every page is placed.
TEST_F(CmisCliTest, ADumpOfUnknownLengthDecodesItsIdentityAndCountsThePagesNotNamed) {
  Bytes dump = testing::ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  dump.resize(1280, 0);  // pages 04h, 12h, 13h and 25h, blank
  const std::string path = folder.Write("zr.bin", dump);

  const CliRun plain = CliTest::Run({"decode", "--json", path});
  ASSERT_EQ(plain.code, kExitOk) << plain.out << plain.err;
  EXPECT_EQ(plain.Document()["identity"]["vendor_pn"], "TRD5H20ENF-LF000");
  EXPECT_EQ(plain.Document()["pages_not_named"], 8);
  const CliRun text = CliTest::Run({"decode", path});
  EXPECT_NE(text.out.find("pages not named 8 (1024 bytes"), std::string::npos) << text.out;

  const CliRun all =
      CliTest::Run({"decode", "--all", "--json", "--pages", "00,01,02,10,11,04,12,13,25", path});
  ASSERT_EQ(all.code, kExitOk) << all.out << all.err;
  const json document = all.Document();
  EXPECT_EQ(document["pages_not_named"], 0);
  EXPECT_EQ(document["decoded"],
            json({"lower", "page00", "page01", "page02", "page04", "page11", "page12"}));
}

// What is refused, and why: a length that is no whole number of pages, and
// a page list that does not fit the file.
TEST_F(CmisCliTest, APageListThatDoesNotFitTheDumpIsRefused) {
  const Bytes dump = testing::ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  Bytes cut = dump;
  cut.resize(700);
  // A headed text whose last page lost a line, and headers in a QSFP dump.
  std::string headed = HeadedText(dump, {"00", "01", "02", "10", "11"});
  headed.erase(headed.size() - 65, 64);
  const Bytes qsfp = testing::ModuleImage(testing::kFsQsfp28);
  const Bytes qsfpUpper(qsfp.begin(), qsfp.begin() + 384);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Bytes bytes;
    const char* errorCode;
    const char* says;
  };
  const Case cases[] = {
      {"cut.bin", {}, cut, "file_unreadable", "700 bytes"},
      {"short-list.bin", {"--pages", "00,01,02"}, dump, "usage", "names 3 pages"},
      {"page00-late.bin", {"--pages", "01,00,02,10,11"}, dump, "usage", "page 00h comes"},
      {"twice.bin", {"--pages", "00,01,01,10,11"}, dump, "usage", "twice"},
      {"not-hex.bin", {"--pages", "00,1g"}, dump, "usage", "in hex"},
      {"short-page.txt", {}, TextBytes(headed), "file_unreadable", "page 11h holds 96 bytes"},
      {"qsfp.txt",
       {},
       TextBytes(HeadedText(qsfpUpper, {"00", "03"})),
       "file_unreadable",
       "CMIS dumps only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"decode", "--all", "--json", folder.Write(c.name, c.bytes)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = CliTest::Run(args);
    EXPECT_NE(run.code, kExitOk);
    EXPECT_EQ(run.Document()["error_code"], c.errorCode);
    EXPECT_NE(run.Document()["error"].get<std::string>().find(c.says), std::string::npos)
        << run.Document()["error"];
  }
}

// What Tavrel dumps it decodes: the tunable CMIS module's pages (04h,
// 10h..13h among them) go out as hex text and come back field by field.
TEST_F(CmisCliTest, AHexDumpOfTheModuleDecodesAsTheModuleReads) {
  const CliRun hex =
      CliTest::Run({"--board", Sim(), "--type", "CMIS", "read", "a0", "--all", "--format", "hex"});
  ASSERT_EQ(hex.code, kExitOk) << hex.out << hex.err;
  const std::string dumpText = hex.out;
  for (const char* header : {"page 04h:", "page 10h:", "page 11h:", "page 12h:", "page 13h:"}) {
    EXPECT_NE(dumpText.find(header), std::string::npos) << header;
  }
  const std::string dump = folder.Write("module.txt", TextBytes(dumpText));

  const CliRun decoded = CliTest::Run({"decode", "--all", "--json", dump});
  ASSERT_EQ(decoded.code, kExitOk) << decoded.out << decoded.err;
  const json document = decoded.Document();
  EXPECT_EQ(document["identifier"], 0x1E);
  EXPECT_EQ(document["pages"], json({"00", "01", "02", "04", "10", "11", "12", "13"}));
  // Live values and latched flags may change from one read to the next;
  // everything else reads back as the module holds it.
  const auto lasting = [](const json& fields) {
    json kept = json::array();
    for (const json& f : fields) {
      const std::string group = f["group"];
      if (group != "diagnostics" && group != "flags" &&
          f["key"].get<std::string>().rfind("tuning_flag", 0) != 0) {
        kept.push_back(f);
      }
    }
    return kept;
  };
  const CliRun read = CliTest::Run({"--board", Sim(), "read", "a0", "--all", "--json"});
  ASSERT_EQ(read.code, kExitOk) << read.out;
  EXPECT_EQ(lasting(FieldsOf(document)), lasting(FieldsOf(read.Document())));
  EXPECT_GT(lasting(FieldsOf(document)).size(), 100u);

  const auto field = [&document](const std::string& key) {
    for (const json& f : document["fields"]) {
      if (f["key"] == key) return f;
    }
    return json();
  };
  EXPECT_EQ(field("channel_ch1")["text"], "5 (193.60000 THz on the 100 GHz grid)");
  EXPECT_EQ(field("laser_frequency_ch1_thz")["value"], 193.6);
  EXPECT_EQ(field("aux1_monitor")["unit"], "%");
  EXPECT_EQ(field("aux3_monitor")["unit"], "V");
  EXPECT_EQ(field("tuning_flags_ch1")["value"], json({"Tuning complete"}));
}

}  // namespace
}  // namespace tavrel::cli
