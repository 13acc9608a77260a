#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tavrel::cli {
namespace {

// Without record_database each user's record is a file in their data folder.
// The commands these tests run, in this process and in the programs it
// starts, keep theirs in a folder of the test run instead of the real one.
class TemporaryDataHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "tavrel-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
    ::setenv("XDG_DATA_HOME", name.c_str(), 1);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

 private:
  std::filesystem::path folder_;
};

[[maybe_unused]] ::testing::Environment* const kDataHome =
    ::testing::AddGlobalTestEnvironment(new TemporaryDataHome);

}  // namespace
}  // namespace tavrel::cli
