/*
 * Reads the module's live diagnostics through the dialog's refresh and reports each reading as
 * JSON fields and as text. RunDdm opens the board, then the dialog, and each pass calls
 * DdmRefresh; the numbers then come from the dialog's ddmReading and most of the text from the
 * headless window's boxes, so both belong to the same refresh. A failed reading is reported and a
 * watch goes on, except when the board is gone, which ends the command.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "app/ControlIds.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

constexpr int kMonitorPeriodMs = 1000;

// One row per channel, in the order bias, TX, RX that Reading relies on when it picks boxes 0, 1
// and 2. The row is indexed without a check, so a reading's channelCount must not exceed the four
// rows.
constexpr std::array<std::array<int, 3>, 4> kChannelBoxes = {{
    {ids::kDdmBias1, ids::kDdmTx1, ids::kDdmRx1},
    {ids::kDdmBias2, ids::kDdmTx2, ids::kDdmRx2},
    {ids::kDdmBias3, ids::kDdmTx3, ids::kDdmRx3},
    {ids::kDdmBias4, ids::kDdmTx4, ids::kDdmRx4},
}};

// Anything weaker is what the window shows as "LOW".
constexpr double kLowestShownDbm = -60.0;

// The UTC time of a reading, to the millisecond.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same `now` as the seconds, so both parts name one instant: 1700000000042 ms
  // leaves 42, printed as ".042Z".
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime's length leaves out the terminator, so the suffix overwrites it and the text stays
  // one string.
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds));
  return text;
}

json ValueOrNull(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

// One power as the module's register gives it: mW and its dBm, unrounded;
// below the range both are null and `below_range` says so.
bool AddPower(json& channel, const std::string& name, const std::optional<double>& milliwatts) {
  // 1 mW gives 0 dBm and 0.5 mW about -3.01. The 0.0 for a missing value is never reported, as
  // both flags below test `milliwatts` first.
  const double dbm = milliwatts ? 10.0 * std::log10(*milliwatts) : 0.0;
  // Zero milliwatts gives minus infinity, which counts as below; the negated comparison also
  // catches the NaN of a negative power.
  const bool below = milliwatts && !(dbm >= kLowestShownDbm);
  const bool shown = milliwatts && !below;
  channel[name + "_dbm"] = shown ? json(dbm) : json(nullptr);
  channel[name + "_mw"] = shown ? json(*milliwatts) : json(nullptr);
  // A missing value leaves this false with both numbers null, which tells "not read" from "too
  // weak".
  channel[name + "_below_range"] = below;
  return below;
}

// The numbers of the reading; the text shows what the window's boxes show.
json Reading(const DdmReading& reading, const HeadlessWindow& window, std::string& text) {
  json fields = {{"time", UtcNow()},
                 {"temperature_c", ValueOrNull(reading.temperatureC)},
                 {"vcc_v", ValueOrNull(reading.vccV)},
                 {"externally_calibrated", reading.externallyCalibrated},
                 {"channels", json::array()}};
  // Every line with its time, as a log of a watch needs it.
  text =
      fields["time"].get<std::string>() + "  temperature " + window.GetText(ids::kDdmTemp) + " C";
  // Without a supply voltage the text drops the item, while the JSON keeps `vcc_v` as null.
  if (reading.vccV) text += "  vcc " + window.GetText(ids::kDdmVcc) + " V";
  for (int channel = 0; channel < reading.channelCount; ++channel) {
    const std::size_t index = static_cast<std::size_t>(channel);
    const DdmChannel& values = reading.channels[index];
    const auto& boxes = kChannelBoxes[index];
    json item = {{"bias_ma", ValueOrNull(values.biasMa)}};
    const bool txBelow = AddPower(item, "tx_power", values.txPowerMw);
    const bool rxBelow = AddPower(item, "rx_power", values.rxPowerMw);
    item["below_range"] = txBelow || rxBelow;
    fields["channels"].push_back(std::move(item));
    text += "  ch" + std::to_string(channel + 1) + " bias " + window.GetText(boxes[0]) + " mA tx " +
            window.GetText(boxes[1]) + " dBm rx " + window.GetText(boxes[2]) + " dBm";
  }
  text += "\n";
  // Alarms and warnings the module latched: the refresh cleared them.
  fields["latched_flags"] = json::array();
  for (const LatchedFlag& flag : reading.latchedFlags) {
    fields["latched_flags"].push_back(
        {{"memory", "lower"}, {"offset", flag.offset}, {"value", flag.bits}});
    char bits[8];
    std::snprintf(bits, sizeof bits, "0x%02x", flag.bits);
    text += "latched flag  lower " + std::to_string(flag.offset) + "=" + bits + "\n";
  }
  return fields;
}

// RunDdm handles NoBoard and Read before it calls this, so the default stands for the remaining
// read failures.
ErrorCode FailureOf(DdmOutcome outcome) {
  switch (outcome) {
    case DdmOutcome::UnsupportedType:
      return ErrorCode::UnsupportedType;
    case DdmOutcome::NoDiagnostics:
      return ErrorCode::Unsupported;
    default:
      return ErrorCode::ReadFailed;
  }
}

std::string FailureText(DdmOutcome outcome) {
  if (outcome == DdmOutcome::NoDiagnostics) {
    return "the module keeps no diagnostics (A0h byte 92 bit 6 is clear)";
  }
  return "";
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
    // Nobody reads the readings any more (a closed pipe): the watch ends,
    // and the write error is the result.
    if (reporter.out().fail()) break;
    // The pause comes between readings, not before the first: a count of 3 pauses twice. The time
    // a refresh takes adds to the period.
    if (done > 0) wallClock.SleepMs(kMonitorPeriodMs);
    dialog.DdmRefresh();
    const DdmReading& reading = dialog.ddmReading;
    const json head = {{"module_type", dialog.moduleType}};
    // Returns at once, past the SaveBoard below.
    if (reading.outcome == DdmOutcome::NoBoard) return session.NoBoard(head);
    if (reading.outcome != DdmOutcome::Read) {
      reporter.Status("no diagnostics read (module type \"" + dialog.moduleType + "\")");
      // A later good reading does not reset `code`: if the second of five fails, the watch still
      // runs to its end and exits with that failure's code.
      code =
          reporter.Failure("ddm", FailureOf(reading.outcome), head, FailureText(reading.outcome));
      continue;
    }
    std::string text;
    json fields = head;
    // Reading also fills `text`, so it has to run before Success is handed both.
    fields.update(Reading(reading, window, text));
    reporter.Success("ddm", std::move(fields), text);
  }
  // A failed save changes the exit code only when no reading failed before it, so the earlier
  // failure is kept.
  if (!session.SaveBoard() && code == kExitOk) code = kExitFailed;
  return code;
}

void AddDdmOptions(CLI::App& command, Options& options) {
  CLI::Option* watch = command.add_flag("--watch", options.watch, "read them again every second");
  command.add_option("--count", options.count, "with --watch: stop after this many readings")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // An empty string accepts the value in CLI11. "10" passes; "0", "000", "-3" and an
            // empty text are refused.
            return text.find_first_not_of("0123456789") == std::string::npos && text != "0" &&
                           text.find_first_not_of('0') != std::string::npos
                       ? ""
                       : "takes a number of readings, 1 or more, not " + text;
          },
          "N"))
      ->needs(watch);
}

}  // namespace

const Command kDdmCommand{"ddm", "read the live diagnostics", AddDdmOptions, RunDdm};

}  // namespace tavrel::cli
