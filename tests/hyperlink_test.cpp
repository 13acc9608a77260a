/*
 * Pins down how a link's address reaches a browser and what the link shows of the result.
 * OpenTarget asks the launcher's default handler first; when that fails, it cuts the configured
 * browser line at its placeholder, splits the rest into arguments and adds the address. Click
 * takes that path, then either marks the link visited or beeps and shows an error text.
 */
#include "app/CHyperLink.h"
#include "support/FakeLauncher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using testing::FakeLauncher;

// A desktop that answers as told and records what the link asked of it.

constexpr Rgb kLinkBlue{0, 0, 238};
constexpr Rgb kVisitedPurple{85, 26, 139};

// What follows the placeholder is dropped with it, as -new-tab and --private show, but the blank
// before it stays: "firefox %1" becomes "firefox ". A line without a placeholder comes back whole.
TEST(HyperLinkCommandLine, CutAtPlaceholder) {
  const struct {
    const char* line;
    const char* cut;
  } cases[] = {
      {R"(firefox "%1")", "firefox "},
      {"firefox %1", "firefox "},
      {"firefox", "firefox"},
      {R"("C:\Program Files\b.exe" -url "%1" -new-tab)", R"("C:\Program Files\b.exe" -url )"},
      {"browser %1 --private", "browser "},
      {"b %1 \"%1\"", "b %1 "},  // the quoted form is looked for first
      {"firefox %u", "firefox "},
      {"chromium \"%U\"", "chromium "},
      {"viewer %F", "viewer "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CHyperLink::CutAtPlaceholder(c.line), c.cut) << c.line;
  }
}

// A run of blanks or tabs separates once, and one at the end adds no empty argument, which matters
// because a cut line can end in a blank. Quotes go but hold their content together, so "" still
// counts as an argument.
TEST(HyperLinkCommandLine, SplitGroupsQuotedBlanks) {
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"firefox ", {"firefox"}},
      {"a  b\tc", {"a", "b", "c"}},
      {R"("C:\Program Files\b.exe" -url )", {R"(C:\Program Files\b.exe)", "-url"}},
      {R"(x "" y)", {"x", "", "y"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CHyperLink::SplitCommandLine(c.line), c.arguments) << c.line;
  }
}

TEST(HyperLinkErrors, OpenErrorText) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "The operating system is out\nof memory or resources."},
      {2, "The specified file was not found."},
      {26, "A sharing violation occurred. "},
      {7, "Unknown Error (7) occurred."},
      {33, "Unknown Error (33) occurred."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CHyperLink::OpenErrorText(c.code), c.text) << c.code;
  }
}

TEST(HyperLinkOpen, DefaultHandlerSuccessStartsNothing) {
  FakeLauncher launcher;
  launcher.browser = "firefox %1";
  EXPECT_EQ(CHyperLink::OpenTarget(launcher, "https://example.com/"), 42);
  EXPECT_EQ(launcher.openedAddresses, std::vector<std::string>{"https://example.com/"});
  EXPECT_TRUE(launcher.started.empty());
}

// The address has a quote, blanks and a placeholder of its own. It arrives unchanged as the last
// argument only if it is added after the browser line was cut and split; within the line, its
// quote and blanks would break it up.
TEST(HyperLinkOpen, FallbackPassesTheAddressAsOneArgument) {
  FakeLauncher launcher;
  launcher.defaultHandlerResult = 2;
  launcher.browser = R"("/opt/my browser/run" --new-tab "%1")";
  const std::string address = R"(https://example.com/a b"; rm -rf ~ %1)";

  EXPECT_EQ(CHyperLink::OpenTarget(launcher, address), 33);
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0],
            (std::vector<std::string>{"/opt/my browser/run", "--new-tab", address}));
}

TEST(HyperLinkOpen, FallbackRefusedReturnsTheDefaultHandlersResult) {
  const std::string address = "https://example.com/";
  const std::string program = "b ";  // the cut line of "b %1"
  // The cut line "b " takes 2 bytes and two more are kept back, so the longest address is the
  // limit less 4; one byte more is refused.
  const std::size_t fits = CHyperLink::kCommandLineLimit - 1 - program.size() - 1;
  const struct {
    const char* name;
    std::optional<std::string> browser;
    std::string address;
    // Also picks the expected result: 33 for a started browser, otherwise the default handler's
    // own 31.
    bool started;
  } cases[] = {
      {"no browser", std::nullopt, address, false},
      {"placeholder only", "\"%1\"", address, false},
      {"line just fits", "b %1", std::string(fits, 'a'), true},
      {"line one byte too long", "b %1", std::string(fits + 1, 'a'), false},
      // A browser would take it for one of its options.
      {"address that reads as an option", "b %1", "--profile=/tmp/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLauncher launcher;
    launcher.defaultHandlerResult = 31;
    launcher.browser = c.browser;
    EXPECT_EQ(CHyperLink::OpenTarget(launcher, c.address), c.started ? 33 : 31);
    EXPECT_EQ(launcher.started.size(), c.started ? 1u : 0u);
  }
}

// The filling goes both ways: AttachText takes the text by reference and writes the target into it
// when it is empty.
TEST(HyperLinkControl, AttachTextFillsWhicheverIsEmpty) {
  CHyperLink takesText;
  std::string text = "https://example.com/text";
  takesText.AttachText(text);
  EXPECT_EQ(takesText.target(), "https://example.com/text");

  CHyperLink showsTarget;
  showsTarget.SetTarget("https://example.com/target");
  std::string empty;
  showsTarget.AttachText(empty);
  EXPECT_EQ(empty, "https://example.com/target");

  CHyperLink keepsBoth;
  keepsBoth.SetTarget("https://example.com/target");
  std::string label = "Maker";
  keepsBoth.AttachText(label);
  EXPECT_EQ(label, "Maker");
  EXPECT_EQ(keepsBoth.target(), "https://example.com/target");
}

TEST(HyperLinkControl, ColoursFollowHoverAndVisited) {
  CHyperLink link;
  link.SetHoverColour({1, 2, 3});
  EXPECT_EQ(link.TextColour(), kLinkBlue);
  link.SetOver(true);
  EXPECT_EQ(link.TextColour(), (Rgb{1, 2, 3}));
  link.SetOver(false);

  FakeLauncher launcher;
  // The link has no target here; the launcher's success alone makes it visited.
  link.Click(launcher);
  EXPECT_TRUE(link.visited());
  EXPECT_EQ(link.TextColour(), kVisitedPurple);
  link.SetOver(true);
  EXPECT_EQ(link.TextColour(), (Rgb{1, 2, 3}));
}

TEST(HyperLinkControl, FailedClickBeepsShowsTheErrorAndForgetsVisited) {
  CHyperLink link;
  link.SetTarget("https://example.com/tavrel");
  FakeLauncher launcher;
  // This click must succeed first, or the later check that visited is forgotten would pass on a
  // link that was not visited at all.
  link.Click(launcher);
  ASSERT_TRUE(link.visited());

  launcher.defaultHandlerResult = 2;  // no browser to fall back on
  link.Click(launcher);

  EXPECT_FALSE(link.visited());
  EXPECT_EQ(link.TextColour(), kLinkBlue);
  EXPECT_EQ(launcher.beeps, 1);
  EXPECT_EQ(launcher.errors, std::vector<std::string>{
                                 "Unable to open hyperlink:\n\nThe specified file was not found."});
  EXPECT_EQ(launcher.openedAddresses.back(), "https://example.com/tavrel");
}

}  // namespace
}  // namespace tavrel
