#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "ddm/DdmConversions.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/ModuleIdentityCheck.h"

namespace tavrel {
namespace {

constexpr int kMonitorPeriodMs = 1000;
// kDdmBoxes: temperature, supply voltage, then bias, TX and RX power of
// channel 1, 2, 3 and 4.
constexpr std::size_t kFirstChannelBox = 2;
constexpr std::size_t kBoxesPerChannel = 3;
static_assert(kFirstChannelBox + 4 * kBoxesPerChannel == kDdmBoxes.size());

// One value: the box that shows it, the module offset of its register, what
// it measures and its channel (0 for the module's own values).
struct DdmField {
  int box;
  std::uint8_t offset;
  DiagnosticQuantity quantity;
  int channel = 0;
};

// One bus read and the values taken from its bytes, in conversion order.
struct DdmRead {
  std::uint8_t device;
  std::uint8_t offset;
  int length;
  std::span<const DdmField> fields;
};

// How a family keeps its diagnostics.
struct DdmPlan {
  std::span<const DdmRead> reads;
  int channels;
  // SFF-8472: A0h byte 92 says whether there are diagnostics and how they
  // are calibrated.
  bool sfpDiagnosticType = false;
  // Boxes of values the family has no register for: emptied, since the
  // text of an earlier module would pass for this one's.
  std::span<const int> unmeasured{};
  // CMIS: the lanes' registers lie on page 11h (ReadCmisLanes).
  bool cmisLanes = false;
  // The latched alarm and warning flags of the lower page, which the module
  // clears when they are read: read here, so that an alarm is seen.
  std::optional<DdmRead> latchedFlags{};
};

using Q = DiagnosticQuantity;
using namespace ids;

constexpr DdmField kSfp[] = {{kDdmTemp, 96, Q::Temperature},
                             {kDdmVcc, 98, Q::Vcc},
                             {kDdmBias1, 100, Q::Bias},
                             {kDdmTx1, 102, Q::TxPower},
                             {kDdmRx1, 104, Q::RxPower}};

// INF-8077i keeps the same offsets in A0h, but bytes 98..99 are reserved:
// an XFP's supply voltages are measured, if at all, by its auxiliary inputs.
constexpr DdmField kXfp[] = {{kDdmTemp, 96, Q::Temperature},
                             {kDdmBias1, 100, Q::Bias},
                             {kDdmTx1, 102, Q::TxPower},
                             {kDdmRx1, 104, Q::RxPower}};
constexpr int kXfpUnmeasured[] = {kDdmVcc};

// QSFP keeps the module values and the four channels' in three blocks.
constexpr DdmField kQsfpModule[] = {{kDdmTemp, 22, Q::Temperature}, {kDdmVcc, 26, Q::Vcc}};
constexpr DdmField kQsfpBiasAndRx[] = {{kDdmBias1, 42, Q::Bias, 0},  {kDdmBias2, 44, Q::Bias, 1},
                                       {kDdmBias3, 46, Q::Bias, 2},  {kDdmBias4, 48, Q::Bias, 3},
                                       {kDdmRx1, 34, Q::RxPower, 0}, {kDdmRx2, 36, Q::RxPower, 1},
                                       {kDdmRx3, 38, Q::RxPower, 2}, {kDdmRx4, 40, Q::RxPower, 3}};
constexpr DdmField kQsfpTx[] = {{kDdmTx1, 50, Q::TxPower, 0},
                                {kDdmTx2, 52, Q::TxPower, 1},
                                {kDdmTx3, 54, Q::TxPower, 2},
                                {kDdmTx4, 56, Q::TxPower, 3}};

constexpr DdmRead kSfpReads[] = {{kDeviceA2, 96, 22, kSfp}};
constexpr DdmRead kXfpReads[] = {{kDeviceA0, 96, 22, kXfp}};
constexpr DdmRead kQsfpReads[] = {{kDeviceA0, 22, 8, kQsfpModule},
                                  {kDeviceA0, 34, 16, kQsfpBiasAndRx},
                                  {kDeviceA0, 50, 8, kQsfpTx}};

// CMIS (QSFP-DD, OSFP, ...): temperature and supply voltage in the lower
// page; the lanes' values on page 11h of bank 0, which a flat memory does
// not have. The boxes hold four lanes: a module with more shows its first
// four. The lower page's latched flags (bytes 8..13) clear when read: they
// are read on their own and shown when set.
constexpr DdmField kCmisModule[] = {{kDdmTemp, 14, Q::Temperature}, {kDdmVcc, 16, Q::Vcc}};
constexpr DdmField kCmisLanes[] = {
    {kDdmTx1, 154, Q::TxPower, 0}, {kDdmTx2, 156, Q::TxPower, 1}, {kDdmTx3, 158, Q::TxPower, 2},
    {kDdmTx4, 160, Q::TxPower, 3}, {kDdmBias1, 170, Q::Bias, 0},  {kDdmBias2, 172, Q::Bias, 1},
    {kDdmBias3, 174, Q::Bias, 2},  {kDdmBias4, 176, Q::Bias, 3},  {kDdmRx1, 186, Q::RxPower, 0},
    {kDdmRx2, 188, Q::RxPower, 1}, {kDdmRx3, 190, Q::RxPower, 2}, {kDdmRx4, 192, Q::RxPower, 3}};
constexpr DdmRead kCmisReads[] = {{kDeviceA0, 14, 4, kCmisModule}};
constexpr DdmRead kCmisLaneRead = {kDeviceA0, 154, 40, kCmisLanes};
constexpr std::uint8_t kCmisMemoryModel = 2;
constexpr std::uint8_t kCmisFlatMemory = 0x80;
constexpr std::uint8_t kCmisFirstLaneCounts = 88;  // the first application's lane counts
constexpr std::uint8_t kCmisAdvertisingPage = 0x01;
constexpr std::uint8_t kCmisLaneMonitorSupport = 160;
constexpr std::uint8_t kCmisLanePage = 0x11;
constexpr int kShownLanes = 4;

constexpr DdmRead kQsfpFlags = {kDeviceA0, 3, 19, {}};
constexpr DdmRead kCmisFlags = {kDeviceA0, 8, 6, {}};

constexpr DdmPlan kSfpPlan{kSfpReads, 1, true};
constexpr DdmPlan kXfpPlan{kXfpReads, 1, false, kXfpUnmeasured};
constexpr DdmPlan kQsfpPlan{.reads = kQsfpReads, .channels = 4, .latchedFlags = kQsfpFlags};
constexpr DdmPlan kCmisPlan{
    .reads = kCmisReads, .channels = kShownLanes, .cmisLanes = true, .latchedFlags = kCmisFlags};

// Every register must lie inside the bytes of its read.
constexpr bool FieldsInside(std::span<const DdmRead> reads) {
  for (const DdmRead& read : reads) {
    for (const DdmField& field : read.fields) {
      if (field.offset < read.offset || field.offset + 2 > read.offset + read.length) return false;
    }
  }
  return true;
}
static_assert(FieldsInside(kSfpReads) && FieldsInside(kXfpReads) && FieldsInside(kQsfpReads) &&
              FieldsInside(kCmisReads) && FieldsInside({&kCmisLaneRead, 1}));

static_assert(std::size(kSfpReads) <= std::size(kQsfpReads) &&
              std::size(kXfpReads) <= std::size(kQsfpReads) &&
              std::size(kCmisReads) <= std::size(kQsfpReads));

// Types outside these have no diagnostics to read.
const DdmPlan* DdmPlanFor(std::string_view moduleType) {
  if (IsCmisFamily(moduleType)) return &kCmisPlan;
  if (moduleType == "SFP") return &kSfpPlan;
  if (moduleType == "XFP") return &kXfpPlan;
  if (moduleType == "QSFP") return &kQsfpPlan;
  return nullptr;
}

std::size_t ValueIndexOf(int box) {
  return static_cast<std::size_t>(std::find(kDdmBoxes.begin(), kDdmBoxes.end(), box) -
                                  kDdmBoxes.begin());
}

void Store(DdmReading& reading, const DdmField& field, double count) {
  const double value = InUnit(field.quantity, count);
  DdmChannel& channel = reading.channels[static_cast<std::size_t>(field.channel)];
  switch (field.quantity) {
    case Q::Temperature:
      reading.temperatureC = value;
      break;
    case Q::Vcc:
      reading.vccV = value;
      break;
    case Q::Bias:
      channel.biasMa = value;
      break;
    case Q::TxPower:
      channel.txPowerMw = value;
      break;
    case Q::RxPower:
      channel.rxPowerMw = value;
      break;
  }
}

// An SFP's diagnostic type and, for an externally calibrated module, its
// constants. False when a read failed.
bool ReadSfpCalibration(CTavrelDlg& dialog, DdmReading& reading, Calibration& calibration) {
  std::uint8_t type = 0;
  if (!ReadAgreed(dialog, 1, kDeviceA0, kDiagnosticTypeOffset, &type, 0)) return false;
  if (!(type & kDiagnosticsImplemented)) {
    reading.outcome = DdmOutcome::NoDiagnostics;
    return true;
  }
  if (!(type & kExternallyCalibrated)) return true;
  std::array<std::uint8_t, kCalibrationBytes> constants{};
  if (!ReadAgreed(dialog, kCalibrationBytes, kDeviceA2, kCalibrationOffset, constants.data(), 0)) {
    return false;
  }
  calibration = Calibration::FromConstants(constants);
  reading.externallyCalibrated = true;
  return true;
}

// What a CMIS module adds to its module values: whether its memory is flat
// (no lanes to show), its lane count, what one step of its bias registers
// is worth (page 01h) and its lane registers (page 11h).
struct CmisLaneValues {
  bool flatMemory = false;
  int mediaLanes = 0;
  int biasMultiplier = 1;
  std::array<std::uint8_t, kCmisLaneRead.length> bytes{};
};

// Every byte confirmed, each page behind bank 0 confirmed. False when a
// read or a select failed.
bool ReadCmisLanes(CTavrelDlg& dialog, CmisLaneValues& lanes) {
  std::uint8_t model = 0;
  if (!ReadAgreed(dialog, 1, kDeviceA0, kCmisMemoryModel, &model, 0)) return false;
  lanes.flatMemory = (model & kCmisFlatMemory) != 0;
  if (lanes.flatMemory) return true;
  std::uint8_t counts = 0;
  if (!ReadAgreed(dialog, 1, kDeviceA0, kCmisFirstLaneCounts, &counts, 0)) return false;
  lanes.mediaLanes = counts & 0x0F;
  const PageSelect select = [&dialog](std::uint8_t, std::uint8_t page) {
    return SelectPageForType(dialog, dialog.moduleType, page);
  };
  std::uint8_t support = 0;
  if (ReadRangeGuarded(dialog,
                       {.device = kDeviceA0,
                        .firstOffset = kCmisLaneMonitorSupport,
                        .length = 1,
                        .page = kCmisAdvertisingPage,
                        .pauseMs = 0},
                       &support, select) != RangeRead::Read) {
    return false;
  }
  lanes.biasMultiplier = 1 << ((support >> 3) & 0x03);
  return ReadRangeGuarded(dialog,
                          {.device = kDeviceA0,
                           .firstOffset = kCmisLaneRead.offset,
                           .length = kCmisLaneRead.length,
                           .page = kCmisLanePage,
                           .chunk = kCmisLaneRead.length,
                           .pauseMs = 0},
                          lanes.bytes.data(), select) == RangeRead::Read;
}

}  // namespace

void CTavrelDlg::DdmRefresh() {
  ddmReading = {};
  UpdateValuesFromControls();
  // Silent: the monitor's timer runs this every second, and a box per tick
  // would pile up under the boxes already open.
  if (!link.boardConnected && !ConnectBoardSilently()) {
    ddmReading.outcome = DdmOutcome::NoBoard;
    return;
  }
  const DdmPlan* plan = DdmPlanFor(moduleType);
  if (plan == nullptr) {
    ddmReading.outcome = DdmOutcome::UnsupportedType;
    return;
  }

  // Nothing is shown until every read is confirmed: a failing read leaves
  // every box as it was. So does a module without diagnostics, whose
  // registers mean nothing.
  DdmReading reading;
  reading.outcome = DdmOutcome::ReadFailed;
  reading.channelCount = plan->channels;
  Calibration calibration;
  // Everything is read between the two reads of the module's identity: the
  // values shown are one module's, calibrated by its own constants.
  ModuleIdentityCheck identity(moduleType);
  if (identity.Begin(*this) != RangeRead::Read) {
    ddmReading = reading;
    return;
  }
  if (plan->sfpDiagnosticType && !ReadSfpCalibration(*this, reading, calibration)) {
    ddmReading = reading;
    return;
  }
  if (reading.outcome == DdmOutcome::NoDiagnostics) {
    ddmReading = reading;
    return;
  }
  std::array<std::array<std::uint8_t, kMaxTransactionBytes>, std::size(kQsfpReads) + 1> bytes{};
  std::vector<ReadPiece> pieces;
  for (std::size_t i = 0; i < plan->reads.size(); ++i) {
    const DdmRead& read = plan->reads[i];
    pieces.push_back({read.length, read.device, read.offset, bytes[i].data()});
  }
  std::uint8_t* flagBytes = bytes.back().data();
  if (plan->latchedFlags) {
    const DdmRead& flags = *plan->latchedFlags;
    pieces.push_back({flags.length, flags.device, flags.offset, flagBytes});
  }
  // A module that changed between the first read and its confirmation:
  // once more, then the next refresh's turn. Flags seen the first time
  // count the second time, though the module has cleared them since.
  std::array<std::uint8_t, 512> latchedSeen{};
  const ReadContext context{moduleType, std::nullopt, kDeviceA0, latchedSeen.data()};
  GuardedRead outcome = ReadPiecesGuarded(*this, pieces, 0, context);
  if (outcome == GuardedRead::Changed) outcome = ReadPiecesGuarded(*this, pieces, 0, context);
  if (outcome != GuardedRead::Read) {
    ddmReading = reading;
    return;
  }
  CmisLaneValues cmis;
  if (plan->cmisLanes) {
    if (!ReadCmisLanes(*this, cmis)) {
      ddmReading = reading;
      return;
    }
    // A bias step worth 2, 4 or 8 uA is the scaling of a calibration.
    calibration.bias.slope = cmis.biasMultiplier;
  }
  if (identity.End(*this) != ModuleIdentityCheck::Outcome::Same) {
    ddmReading = reading;
    return;
  }
  std::array<std::string, kDdmBoxes.size()> values = ddmValues;
  const auto take = [&](const DdmRead& read, const std::uint8_t* readBytes) {
    for (const DdmField& field : read.fields) {
      const std::uint16_t raw = RegisterAt(readBytes + (field.offset - read.offset));
      const double count = CalibratedRegister(calibration, field.quantity, raw);
      values[ValueIndexOf(field.box)] = DdmText(field.quantity, count);
      Store(reading, field, count);
    }
  };
  for (std::size_t i = 0; i < plan->reads.size(); ++i) take(plan->reads[i], bytes[i].data());
  for (const int box : plan->unmeasured) values[ValueIndexOf(box)].clear();
  if (plan->cmisLanes && cmis.flatMemory) {
    // Module values only.
    reading.channelCount = 0;
  } else if (plan->cmisLanes) {
    take(kCmisLaneRead, cmis.bytes.data());
  }
  std::string flagsText;
  if (plan->latchedFlags) {
    for (int i = 0; i < plan->latchedFlags->length; ++i) {
      if (flagBytes[i] == 0) continue;
      const int offset = plan->latchedFlags->offset + i;
      reading.latchedFlags.push_back({offset, flagBytes[i]});
      char flag[24];
      std::snprintf(flag, sizeof flag, " %d=0x%02X", offset, flagBytes[i]);
      flagsText += flag;
    }
  }
  // The boxes of channels the module does not have are emptied: the text of
  // an earlier module (four lanes of a QSFP-DD before an SFP) would pass for
  // this one's.
  for (std::size_t i =
           kFirstChannelBox + kBoxesPerChannel * static_cast<std::size_t>(reading.channelCount);
       i < values.size(); ++i) {
    values[i].clear();
  }
  reading.outcome = DdmOutcome::Read;
  ddmReading = reading;
  ddmValues = values;
  UpdateControlsFromValues();
  // The module cleared them when they were read: this is their one showing.
  if (!flagsText.empty()) ShowStatus("Latched flags:" + flagsText);
  if (cmis.mediaLanes > kShownLanes) {
    ShowStatus("监控只显示通道1-4, 模块有" + std::to_string(cmis.mediaLanes) + "个通道");
  }
}

void CTavrelDlg::OnMonitorToggle() {
  UpdateValuesFromControls();
  if (!monitorStopped) {
    StopMonitor();
    return;
  }
  window.SetText(ids::kMonitor, "停止");
  monitorStopped = false;
  // A running automatic mode is suspended: its polling stops, while its
  // caption and its disabled controls stay until its button is clicked.
  window.StopTimer(ids::kAutoWriteTimer);
  window.StopTimer(ids::kFixed384Timer);
  window.StartTimer(ids::kMonitorTimer, kMonitorPeriodMs);
}

void CTavrelDlg::StopMonitor() {
  window.SetText(ids::kMonitor, "实时监控");
  monitorStopped = true;
  window.StopTimer(ids::kMonitorTimer);
}

}  // namespace tavrel
