#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "codefiles/CodeFileReader.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
#include "operations/ChunkedRead.h"
#include "operations/HpModule.h"
#include "operations/ModuleIdentityCheck.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/InputFile.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LineText.h"
#include "platform/cli/ModuleReader.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

// Differences shown in text; JSON lists them all.
constexpr std::size_t kDifferencesInText = 8;

// A region that `write` reads back after writing it, and where its bytes
// come from in the code file.
struct Region {
  ModuleRange range;
  int fileOffset;
};

// The regions of the write plan's read-backs: a table step reads the upper
// half of its page; an A0h block starts at 0; the A2h block is its high part.
std::vector<Region> RegionsOf(const WritePlan& plan) {
  std::vector<Region> regions;
  for (const WriteStep& step : plan) {
    switch (step.kind) {
      case WriteStep::Kind::VerifyTable: {
        const std::optional<std::uint8_t> page =
            step.target == kCurrentPage ? std::nullopt : std::optional<std::uint8_t>(step.target);
        regions.push_back({{kDeviceA0, page, kUpperHalfOffset, step.length}, step.from});
        break;
      }
      case WriteStep::Kind::VerifyBlock: {
        const int offset = step.target == kDeviceA0 ? 0 : kUpperHalfOffset;
        regions.push_back({{step.target, std::nullopt, offset, step.length}, step.from});
        break;
      }
      case WriteStep::Kind::WriteBlock:
      case WriteStep::Kind::WriteTable:
        break;
    }
  }
  return regions;
}

// An "HP" module keeps A0h 146..161 to itself: the write's own verify reads
// them as zeros, whatever the module holds, and so does this one.
void MaskHpBytes(const std::string& moduleType, const ModuleRange& range,
                 std::vector<std::uint8_t>& module) {
  if (moduleType != "HP" || range.device != kDeviceA0 || range.page) return;
  for (int offset = kHpMaskFirst; offset < kHpMaskFirst + kHpMaskCount; ++offset) {
    const int i = offset - range.offset;
    if (i >= 0 && i < range.length) module[static_cast<std::size_t>(i)] = 0;
  }
}

json RegionJson(const ModuleRange& range) {
  return {{"device", range.device == kDeviceA0 ? "A0" : "A2"},
          {"page", range.page ? json(*range.page) : json(nullptr)},
          {"offset", range.offset},
          {"length", range.length}};
}

// An A2h range of the upper half read without choosing its page.
bool UnselectedA2Page(const ModuleRange& range, std::uint8_t selectDevice) {
  return range.device == kDeviceA2 && selectDevice == kDeviceA2 && !range.page &&
         range.offset >= kUpperHalfOffset;
}

// The SFP A2h page beside `selected` (0 or 1) whose upper half holds the
// file's bytes, if it does; `selected` is selected again after the look.
std::optional<std::uint8_t> OtherA2PageHolding(CTavrelDlg& dialog, const Region& region,
                                               std::uint8_t selected, const std::uint8_t* image) {
  const std::uint8_t other = selected == 0 ? 1 : 0;
  ModuleRange range = region.range;
  range.page = other;
  std::vector<std::uint8_t> bytes;
  const bool read = !ReadModuleRange(dialog, range, kDeviceA2, bytes).has_value();
  const bool holds = read && std::equal(bytes.begin(), bytes.end(), image + region.fileOffset);
  SelectPageConfirmed(dialog, kDeviceA2, selected);
  return holds ? std::optional<std::uint8_t>(other) : std::nullopt;
}

int RunVerify(CommandContext& context) {
  Reporter& reporter = context.reporter;
  const std::string& path = context.options.file;
  json fields = {{"file", path}};
  if (!IsCodeFileName(path)) {
    return reporter.Failure("verify", ErrorCode::Usage, fields,
                            OneLine(path) + ": a code file ends in .bin or .dat");
  }
  Session session(context.platform, reporter, context.options, "verify");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  if (const int code = session.OpenDialog(); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  // A typed type ("HP") reaches the dialog as a command takes it in.
  dialog.UpdateValuesFromControls();
  fields["module_type"] = dialog.moduleType;
  CodeFileArgument file;
  if (const int code =
          ReadCodeFileArgument(reporter, "verify", path, dialog.moduleType, fields, file);
      code != kExitOk) {
    return code;
  }
  const std::array<std::uint8_t, kMaxCodeFileBytes>& image = file.image;
  const int length = file.length;
  ImageSteps steps = LookUpImageSteps(length, dialog.moduleType, dialog.settings.notWriteA0High);
  if (dialog.writeCmisPages && IsCmisFamily(dialog.moduleType)) {
    const WritePlan pages = CmisImagePagesPlan(length);
    steps.plan.insert(steps.plan.end(), pages.begin(), pages.end());
  }
  if (steps.outcome != ImageSteps::Outcome::Write) {
    reporter.Status(ImageStepsFailureText(steps.outcome, length, dialog.moduleType));
    return reporter.Failure("verify", ErrorCode::NotWritable, fields);
  }
  if (!dialog.ConnectBoard()) return session.NoBoard(fields);
  // The regions are read between the two reads of the module's identity:
  // "equal" is never said of two modules.
  ModuleIdentityCheck identity(dialog.moduleType);
  if (identity.Begin(dialog) != RangeRead::Read) {
    session.SaveBoard();
    return reporter.Failure("verify", ErrorCode::ReadFailed, fields);
  }

  json regions = json::array();
  json differences = json::array();
  std::string text;
  std::optional<std::uint8_t> otherA2Page;
  for (const Region& region : RegionsOf(steps.plan)) {
    const std::uint8_t selectDevice = PageSelectDevice(dialog.moduleType);
    json regionJson = RegionJson(region.range);
    std::vector<std::uint8_t> module;
    // SFP A2h: its upper half is whichever page byte 127 selects (a save
    // leaves page 1 selected); the page compared is named.
    std::optional<std::uint8_t> a2Page;
    if (UnselectedA2Page(region.range, selectDevice)) {
      std::vector<std::uint8_t> select;
      if (const auto failure = ReadModuleRange(
              dialog, {kDeviceA2, std::nullopt, kPageSelectOffset, 1}, selectDevice, select)) {
        regions.push_back(regionJson);
        fields["regions"] = regions;
        session.SaveBoard();
        return reporter.Failure("verify", *failure, fields);
      }
      a2Page = select.front();
      regionJson["page"] = *a2Page;
    }
    regions.push_back(regionJson);
    if (const auto failure = ReadModuleRange(dialog, region.range, selectDevice, module)) {
      fields["regions"] = regions;
      session.SaveBoard();
      return reporter.Failure("verify", *failure, fields);
    }
    MaskHpBytes(dialog.moduleType, region.range, module);
    if (a2Page && !std::equal(module.begin(), module.end(), image.begin() + region.fileOffset)) {
      otherA2Page = OtherA2PageHolding(dialog, region, *a2Page, image.data());
    }
    for (int i = 0; i < region.range.length; ++i) {
      const std::uint8_t expected = image[static_cast<std::size_t>(region.fileOffset + i)];
      const std::uint8_t found = module[static_cast<std::size_t>(i)];
      if (expected == found) continue;
      json difference = regionJson;
      difference.erase("length");
      difference["offset"] = region.range.offset + i;
      difference["file_offset"] = region.fileOffset + i;
      difference["module"] = found;
      difference["file"] = expected;
      if (differences.size() < kDifferencesInText) {
        text += difference["device"].get<std::string>() +
                (difference["page"].is_null()
                     ? ""
                     : " page " + std::to_string(difference["page"].get<int>())) +
                " offset " + std::to_string(region.range.offset + i) + ": module 0x" + Hex2(found) +
                ", file 0x" + Hex2(expected) + "\n";
      }
      differences.push_back(std::move(difference));
    }
  }
  fields["regions"] = regions;
  if (identity.End(dialog) != ModuleIdentityCheck::Outcome::Same) {
    session.SaveBoard();
    return reporter.Failure("verify", ErrorCode::ReadFailed, fields);
  }
  fields["differences"] = differences;
  const bool kept = session.SaveBoard();
  if (!differences.empty()) {
    if (differences.size() > kDifferencesInText) {
      text += "... " + std::to_string(differences.size()) + " bytes differ\n";
    }
    if (otherA2Page) {
      fields["a2_part_matches_page"] = *otherA2Page;
      text += "the file's A2h part is what A2h page " + std::to_string(*otherA2Page) + " holds\n";
    }
    reporter.Print(text);
    return reporter.Failure("verify", ErrorCode::VerifyFailed, fields,
                            OneLine(path) + ": the module does not hold this file");
  }
  if (!kept) return reporter.Failure("verify", ErrorCode::FileUnwritable, fields);
  reporter.Success("verify", fields, OneLine(path) + "  equal\n");
  return kExitOk;
}

void AddVerifyOptions(CLI::App& command, Options& options) {
  command.add_option("file", options.file, "code file (.bin)")->required();
  command.add_flag("--cmis-pages", options.cmisPages,
                   "a CMIS image of 384 or 512 bytes: compare its pages 01h and 02h too");
}

}  // namespace

const Command kVerifyCommand{"verify", "compare the module with what write FILE would have written",
                             AddVerifyOptions, RunVerify};

}  // namespace tavrel::cli
