// verify FILE of an "HP" module compares as the write's own read-back does:
// A0h 146..161 are the module's own and count as zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "cli/CliFixture.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

using testing::ModuleImage;
using testing::Slice;

TEST_F(CliTest, VerifyOfAnHpModuleLeavesItsOwnBytesOut) {
  const std::vector<std::uint8_t> image = ModuleImage(testing::kFlexoptixSfp);
  const auto a0 = Slice(image, 0, 256);
  const auto a2 = Slice(image, 256, 256);
  // A0h, then the A2h high part; zeros where the module keeps its own bytes.
  std::vector<std::uint8_t> code(384);
  std::copy(a0.begin(), a0.end(), code.begin());
  std::copy(a2.begin() + 128, a2.end(), code.begin() + 256);
  std::fill_n(code.begin() + 146, 16, std::uint8_t{0});
  std::vector<std::uint8_t> module(code.begin(), code.begin() + 256);
  std::fill_n(module.begin() + 146, 16, std::uint8_t{0x99});
  std::ofstream(simFile) << sim::ModuleStateText(
      {.module = sim::SimulatedModule::FromSfpImage(module, a2), .password = std::nullopt});
  const std::string file = CodeFile("HP.bin", code);
  code[145] ^= 0x01;  // next to the masked bytes: a difference all the same
  const std::string changed = CodeFile("CHANGED.bin", code);

  struct Case {
    const char* type;
    std::string file;
    std::vector<int> differing;
  };
  std::vector<int> masked(16);
  for (int i = 0; i < 16; ++i) masked[static_cast<std::size_t>(i)] = 146 + i;
  const Case cases[] = {
      {"HP", file, {}},
      {"HP", changed, {145}},
      // Another type compares every byte.
      {"SFP", file, masked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.file);
    const CliRun run = Run({"--board", Sim(), "--type", c.type, "verify", c.file, "--json"});
    EXPECT_EQ(run.code, c.differing.empty() ? kExitOk : kExitFailed) << run.out;
    std::vector<int> offsets;
    const json document = run.Document();
    for (const json& difference : document["differences"]) {
      offsets.push_back(difference["offset"].get<int>());
    }
    EXPECT_EQ(offsets, c.differing);
  }
}

}  // namespace
}  // namespace tavrel::cli
