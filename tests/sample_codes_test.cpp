#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "memory/IdentityBlock.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// The folder the demo offers a new user to load (samples/make-sn-folder.py).
const std::string kSampleFolder = std::string(TAVREL_SOURCE_DIR) + "/samples/sn-folder";
const std::vector<std::string> kSampleSerials = {"TVD25060101", "TVD25060102", "TVD25060103",
                                                 "TVD25060104", "TVD25060105"};

using SampleCodesTest = DialogFixture;

// Each file loads as the automatic writer would take it: a whole 384-byte
// image whose checksums hold and whose serial number is its file name.
TEST_F(SampleCodesTest, EveryFileOfTheSampleFolderLoadsWithValidChecksums) {
  window.openAnswers.push_back(FileChoice{kSampleFolder + "/" + kSampleSerials.front() + ".bin"});
  window.Click(ids::kLoadA0File);
  ASSERT_EQ(window.GetText(ids::kStatusLine), "载入文件成功");
  ASSERT_EQ(window.ComboCount(ids::kSnList), static_cast<int>(kSampleSerials.size()));

  for (int index = 0; index < window.ComboCount(ids::kSnList); ++index) {
    SCOPED_TRACE(kSampleSerials[index]);
    EXPECT_EQ(window.ComboEntryText(ids::kSnList, index), kSampleSerials[index]);
    window.UserSelect(ids::kSnList, index);
    EXPECT_EQ(dialog.codeLength, 384);
    EXPECT_EQ(CheckChecksums(dialog.codeImage.data()), ChecksumFault::None);
    EXPECT_EQ(
        DisplayText(dialog.codeImage.data(), kSerialNumberField.offset, kSerialNumberField.width),
        kSampleSerials[index]);
    EXPECT_EQ(window.GetText(ids::kVendorName), "TAVREL DEMO");
  }
  EXPECT_TRUE(window.messages.empty());
}

}  // namespace
}  // namespace tavrel::testing
