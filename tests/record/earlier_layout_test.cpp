#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/PgRecorder.h"
#include "platform/record/SqliteRecorder.h"
#include "record/RecordBackends.h"
#include "support/CodeFiles.h"

namespace tavrel::testing {
namespace {

// Records of the earlier layout, made by that layout's own program (Tavrel
// at 1b0f9f9, `tavrel-cli --board sim:… write --next` twice over a folder
// of NUL-padded serial numbers NP0001… and twice over one of FF-padded
// FP0001…), dumped as SQL (sqlite3 .dump; pg_dump --inserts). Their rows
// name the code files under kMadeIn.
constexpr const char* kMadeIn = "/tmp/oldrec/work";

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The dump with its code files' folder moved to `folder`.
std::string Dump(const char* name, const std::filesystem::path& folder) {
  std::string dump = FileText(std::filesystem::path(TAVREL_TESTDATA_DIR) / "record" / name);
  const std::string from = kMadeIn;
  for (std::size_t at = 0; (at = dump.find(from, at)) != std::string::npos;
       at += folder.string().size()) {
    dump.replace(at, from.size(), folder.string());
  }
  return dump;
}

// The serial-number field as the code files of the dumps hold it.
SerialId Field(const std::string& text, std::uint8_t pad, std::uint8_t last) {
  std::string bytes = text + std::string(16 - text.size(), static_cast<char>(pad));
  bytes.back() = static_cast<char>(last);
  std::vector<std::uint8_t> image(256, 0);
  image[0] = 0x03;  // an SFP's identifier
  std::copy(bytes.begin(), bytes.end(), image.begin() + 68);
  return ImageSerial(image.data());
}
SerialId Field(const std::string& text, std::uint8_t pad) {
  return Field(text, pad, pad);
}

// Code files as the earlier program wrote them: the serial number padded
// with `pad`, checksums right.
void WriteCodeFiles(const std::filesystem::path& folder, const std::string& prefix,
                    std::uint8_t pad) {
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= 3; ++i) {
    std::vector<std::uint8_t> file = MakeCodeFile(384);
    const std::string text = prefix + "000" + std::to_string(i);
    for (std::size_t at = 0; at < 16; ++at) {
      file[68 + at] = at < text.size() ? static_cast<std::uint8_t>(text[at]) : pad;
    }
    std::uint8_t base = 0;
    std::uint8_t ext = 0;
    for (int at = 0; at < 63; ++at) base = static_cast<std::uint8_t>(base + file[at]);
    for (int at = 64; at < 95; ++at) ext = static_cast<std::uint8_t>(ext + file[at]);
    file[63] = base;
    file[95] = ext;
    WriteBytes(folder / (text + ".bin"), file);
  }
}

struct Loaded {
  std::unique_ptr<ProductionRecorder> record;
  std::string problem;  // why the dump could not be loaded
};

class EarlierLayoutTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (fresh.skip()) GTEST_SKIP() << fresh.problem();
    ASSERT_EQ(fresh.problem(), "");
  }

  // The earlier program's record, its code files there or gone, brought up
  // by opening it with this version.
  Loaded Load(bool codeFilesThere) {
    const std::filesystem::path files = folder.path() / "files";
    if (codeFilesThere) {
      WriteCodeFiles(files / "np", "NP", 0x00);
      WriteCodeFiles(files / "fp", "FP", 0xFF);
    }
    std::string error;
    if (GetParam() == Backend::Sqlite) {
      const std::string path = folder.File("old.sqlite");
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      char* message = nullptr;
      if (sqlite3_exec(db, Dump("earlier_layout.sqlite.sql", files).c_str(), nullptr, nullptr,
                       &message) != SQLITE_OK) {
        error = message == nullptr ? "cannot load" : message;
      }
      sqlite3_free(message);
      sqlite3_close(db);
      return {std::make_unique<SqliteRecorder>(path, SqliteRecorder::Access::ReadWrite,
                                               ClaimPolicy{.bench = "bench-new"}),
              error};
    }
    PGconn* conn = PQconnectdb(fresh.connection().c_str());
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, Dump("earlier_layout.pg.sql", files).c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
      error = PQerrorMessage(conn);
    }
    PQclear(result);
    PQfinish(conn);
    return {std::make_unique<PgRecorder>(fresh.connection(), ClaimPolicy{.bench = "bench-new"}),
            error};
  }

  FreshRecord fresh{GetParam()};
  TempFolder folder;
};

// Every serial number the earlier program wrote stays written, whatever its
// padding; one it never wrote stays free. With its code files there, each
// pass row gains the key its module was given.
void ExpectEarlierPassesHeld(ProductionRecorder& record, bool codeFilesThere) {
  ASSERT_EQ(record.Problem(), "");
  for (const SerialId& written : {Field("NP0001", 0x00), Field("NP0002", 0x00),
                                  Field("FP0001", 0xFF), Field("FP0002", 0xFF)}) {
    SCOPED_TRACE(written.key);
    const ClaimResult claim = record.Claim(written);
    EXPECT_EQ(claim.outcome, ClaimOutcome::AlreadyWritten);
    EXPECT_EQ(claim.bench, "bench-old");
    const auto taken = record.WrittenOrHeld({written});
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->count(written.key), 1u);
  }
  for (const SerialId& free : {Field("NP0003", 0x00), Field("FP0003", 0xFF)}) {
    EXPECT_EQ(record.Claim(free).outcome, ClaimOutcome::Claimed) << free.key;
  }
  const auto rows = record.Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  const std::vector<std::string> keys = {Field("NP0001", 0x00).key, Field("NP0002", 0x00).key,
                                         Field("FP0001", 0xFF).key, Field("FP0002", 0xFF).key};
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_TRUE((*rows)[i].passed);
    if (codeFilesThere) {
      EXPECT_EQ((*rows)[i].module.serialKey, keys[i]);
    }
  }
}

TEST_P(EarlierLayoutTest, ItsPassedSerialNumbersStayTakenWithTheirCodeFilesThere) {
  Loaded loaded = Load(true);
  ASSERT_EQ(loaded.problem, "");
  ExpectEarlierPassesHeld(*loaded.record, true);
}

TEST_P(EarlierLayoutTest, ItsPassedSerialNumbersStayTakenWithTheirCodeFilesGone) {
  Loaded loaded = Load(false);
  ASSERT_EQ(loaded.problem, "");
  ExpectEarlierPassesHeld(*loaded.record, false);
  // The text alone: blank padding, as a new image of that text may have it.
  EXPECT_EQ(loaded.record->Claim(Field("NP0001", ' ')).outcome, ClaimOutcome::AlreadyWritten);
}

// Where no key can be known, every serial number that shows the text is
// held until the operator frees one by its key; the others stay held.
TEST_P(EarlierLayoutTest, ATextWhoseKeyCannotBeKnownHoldsUntilTheOperatorFreesAKey) {
  Loaded loaded = Load(false);
  ASSERT_EQ(loaded.problem, "");
  ProductionRecorder& record = *loaded.record;
  const SerialId lookAlike = Field("FP0001", 0xFF, 0x81);
  ASSERT_EQ(lookAlike.text, Field("FP0001", 0xFF).text);
  EXPECT_EQ(record.Claim(lookAlike).outcome, ClaimOutcome::AlreadyWritten);
  // Its text names no claim: only the key frees it.
  EXPECT_EQ(record.ReleaseOnOperatorsWord(lookAlike.text, "")->outcome, ReleaseOutcome::NoClaim);
  const auto freed = record.ReleaseOnOperatorsWord("key:" + lookAlike.key, "");
  ASSERT_TRUE(freed.has_value()) << record.Problem();
  EXPECT_EQ(freed->outcome, ReleaseOutcome::Released);
  EXPECT_EQ(freed->claim.bench, "bench-old");
  EXPECT_EQ(record.Claim(lookAlike).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(record.Claim(Field("FP0001", 0xFF)).outcome, ClaimOutcome::AlreadyWritten);
  EXPECT_EQ(record.ReleaseOnOperatorsWord("key:" + Field("FP0001", 0xFF, 0x82).key, "")->outcome,
            ReleaseOutcome::Released);
  EXPECT_EQ(record.Claim(Field("FP0001", 0xFF)).outcome, ClaimOutcome::AlreadyWritten);
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, EarlierLayoutTest, ::testing::Values(Backend::Sqlite),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, EarlierLayoutTest, ::testing::Values(Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace tavrel::testing
