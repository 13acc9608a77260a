#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/ControlIds.h"
#include "memory/ModuleType.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

constexpr int kMonitorPeriodMs = 1000;
// What the power boxes show below their range.
constexpr std::string_view kBelowRange = "LOW";

constexpr std::array<std::array<int, 3>, 4> kChannelBoxes = {{
    {ids::kDdmBias1, ids::kDdmTx1, ids::kDdmRx1},
    {ids::kDdmBias2, ids::kDdmTx2, ids::kDdmRx2},
    {ids::kDdmBias3, ids::kDdmTx3, ids::kDdmRx3},
    {ids::kDdmBias4, ids::kDdmTx4, ids::kDdmRx4},
}};

// The UTC time of a reading, to the millisecond.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds));
  return text;
}

// One power box as numbers: dBm as shown and mW from it; below the range
// both are null and `below_range` says so.
void AddPower(json& channel, const std::string& name, const std::string& shown) {
  const bool below = shown == kBelowRange;
  const json dbm = below ? json(nullptr) : NumberOrNull(shown);
  channel[name + "_dbm"] = dbm;
  channel[name + "_mw"] =
      dbm.is_number() ? json(std::round(std::pow(10.0, dbm.get<double>() / 10.0) * 1e4) / 1e4)
                      : json(nullptr);
  channel[name + "_below_range"] = below;
}

json Reading(const HeadlessWindow& window, int channels, std::string& text) {
  json fields = {{"time", UtcNow()},
                 {"temperature_c", NumberOrNull(window.GetText(ids::kDdmTemp))},
                 {"vcc_v", NumberOrNull(window.GetText(ids::kDdmVcc))},
                 {"channels", json::array()}};
  text = "temperature " + window.GetText(ids::kDdmTemp) + " C  vcc " +
         window.GetText(ids::kDdmVcc) + " V";
  for (int channel = 0; channel < channels; ++channel) {
    const auto& boxes = kChannelBoxes[static_cast<std::size_t>(channel)];
    json values = {{"bias_ma", NumberOrNull(window.GetText(boxes[0]))}};
    AddPower(values, "tx_power", window.GetText(boxes[1]));
    AddPower(values, "rx_power", window.GetText(boxes[2]));
    values["below_range"] =
        values["tx_power_below_range"].get<bool>() || values["rx_power_below_range"].get<bool>();
    fields["channels"].push_back(std::move(values));
    text += "  ch" + std::to_string(channel + 1) + " bias " + window.GetText(boxes[0]) + " mA tx " +
            window.GetText(boxes[1]) + " dBm rx " + window.GetText(boxes[2]) + " dBm";
  }
  text += "\n";
  return fields;
}

// The channels the boxes hold: four for QSFP; for a CMIS module the first
// four lanes, none when its memory is flat (module values only).
int ChannelsShown(const std::string& moduleType, HeadlessWindow& window) {
  if (moduleType == "QSFP") return 4;
  if (IsCmisFamily(moduleType)) return window.GetText(ids::kDdmBias1).empty() ? 0 : 4;
  return 1;
}

int RunDdm(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  Session session(context.platform, reporter, options, "ddm");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  if (const int code = session.OpenDialog(); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  SteadyClock wallClock;

  const int refreshes = options.watch ? options.count : 1;  // 0: until interrupted
  int code = kExitOk;
  for (int done = 0; refreshes == 0 || done < refreshes; ++done) {
    if (done > 0) wallClock.SleepMs(kMonitorPeriodMs);
    // Emptied boxes tell a refresh that read nothing from one that did.
    for (const int box : kDdmBoxes) window.SetText(box, "");
    dialog.DdmRefresh();
    const json head = {{"module_type", dialog.moduleType}};
    if (!session.BoardConnected()) return session.NoBoard(head);

    if (window.GetText(ids::kDdmTemp).empty()) {
      reporter.Status("no diagnostics read (module type \"" + dialog.moduleType + "\")");
      const bool hasDiagnostics = dialog.moduleType == "SFP" || dialog.moduleType == "XFP" ||
                                  dialog.moduleType == "QSFP" || IsCmisFamily(dialog.moduleType);
      const ErrorCode failure = hasDiagnostics ? ErrorCode::ReadFailed : ErrorCode::UnsupportedType;
      code = reporter.Failure("ddm", ErrorCodeOf(dialog.lastFailure, failure), head);
      continue;
    }
    std::string text;
    json fields = head;
    fields.update(Reading(window, ChannelsShown(dialog.moduleType, window), text));
    reporter.Success("ddm", std::move(fields), text);
  }
  if (!session.SaveBoard() && code == kExitOk) code = kExitFailed;
  return code;
}

void AddDdmOptions(CLI::App& command, Options& options) {
  command.add_flag("--watch", options.watch, "read them again every second");
  command.add_option("--count", options.count, "with --watch: stop after this many readings")
      ->check(CLI::PositiveNumber);
}

}  // namespace

const Command kDdmCommand{"ddm", "read the live diagnostics", AddDdmOptions, RunDdm};

}  // namespace tavrel::cli
