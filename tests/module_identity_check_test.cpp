#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "memory/ModuleType.h"
#include "operations/ModuleIdentityCheck.h"
#include "operations/ReadBack.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kA0 = 0xA0;

using ModuleIdentityCheckTest = DialogFixture;

// What the check expects at the end of a command: the module's own serial
// number and date code, or where the command wrote over them, what it
// wrote, on the page the bytes went to.
TEST_F(ModuleIdentityCheckTest, TheEndComparesWithTheStartOrWithWhatWasWritten) {
  const struct {
    const char* name;
    const char* type;
    std::uint8_t mapped;  // the page the module maps when the command starts
    // Between the two reads: the module swapped for its sibling, or bytes
    // written over the spot (first offset, on this page; none: no write).
    bool swapped;
    std::optional<std::uint8_t> writtenPage;
    ModuleIdentityCheck::Outcome outcome;
  } cases[] = {
      {"SFP, the same module", "SFP", 0, false, std::nullopt, ModuleIdentityCheck::Outcome::Same},
      {"SFP, its sibling", "SFP", 0, true, std::nullopt, ModuleIdentityCheck::Outcome::Changed},
      {"SFP, written over", "SFP", 0, false, kCurrentPage, ModuleIdentityCheck::Outcome::Same},
      {"XFP from page 2, its sibling", "XFP", 2, true, std::nullopt,
       ModuleIdentityCheck::Outcome::Changed},
      {"XFP, written on page 1", "XFP", 0, false, 1, ModuleIdentityCheck::Outcome::Same},
      // "The current page" of a QSFP that maps page 0 is its identity page.
      {"QSFP, written on the current page", "QSFP", 0, false, kCurrentPage,
       ModuleIdentityCheck::Outcome::Same},
      {"QSFP, written on page 2", "QSFP", 0, false, 2, ModuleIdentityCheck::Outcome::Same},
      {"CMIS, its sibling", "QSFP-DD", 0, true, std::nullopt,
       ModuleIdentityCheck::Outcome::Changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(sim::MakeDemoModule(c.type));
    board.module().Poke(kA0, 127, c.mapped);
    SetModuleType(c.type);
    Connect();
    ModuleIdentityCheck check(c.type);
    ASSERT_EQ(check.Begin(dialog), RangeRead::Read);
    EXPECT_EQ(board.module().SelectedPage(kA0), IsSfpFamily(c.type) ? 0 : c.mapped)
        << "the page the module mapped is left mapped";

    if (c.swapped) {
      const sim::SimulatedModule sibling = sim::SiblingOf(board.module());
      board.InsertModule(sibling);
    }
    WrittenBytes written;
    if (c.writtenPage) {
      const std::optional<IdentitySpot> spot = IdentitySpotOf(c.type);
      const std::uint8_t page = *c.writtenPage == kCurrentPage ? c.mapped : *c.writtenPage;
      std::array<std::uint8_t, 24> serial{};
      serial.fill('7');
      // The module holds what was written where it went.
      for (std::size_t i = 0; i < serial.size(); ++i) {
        if (spot->page) {
          board.module().Upper(kA0, page)[spot->offset - 128 + i] = serial[i];
        } else {
          board.module().Lower(kA0)[spot->offset + i] = serial[i];
        }
      }
      written.Add(kA0, *c.writtenPage, spot->offset, serial);
      check.Expect(written);
    }
    EXPECT_EQ(check.End(dialog), c.outcome);
    if (c.outcome == ModuleIdentityCheck::Outcome::Changed) {
      EXPECT_EQ(check.firstDifference(), IdentitySpotOf(c.type)->offset);
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
