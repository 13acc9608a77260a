#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "ddm/DdmConversions.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"

namespace tavrel {
namespace {

constexpr int kMonitorPeriodMs = 1000;

enum class Quantity { Temperature, SupplyVoltage, Bias, Power };

// One value: the box that shows it, the module offset of its register and
// how the register reads.
struct DdmField {
  int box;
  std::uint8_t offset;
  Quantity quantity;
};

// One bus read and the values taken from its bytes, in conversion order.
struct DdmRead {
  std::uint8_t device;
  std::uint8_t offset;
  int length;
  std::span<const DdmField> fields;
};

using Q = Quantity;
using namespace ids;

// SFP (in A2h) and XFP (in A0h) keep one channel at the same offsets.
constexpr DdmField kOneChannel[] = {{kDdmTemp, 96, Q::Temperature},
                                    {kDdmVcc, 98, Q::SupplyVoltage},
                                    {kDdmBias1, 100, Q::Bias},
                                    {kDdmTx1, 102, Q::Power},
                                    {kDdmRx1, 104, Q::Power}};

// QSFP keeps the module values and the four channels' in three blocks.
constexpr DdmField kQsfpModule[] = {{kDdmTemp, 22, Q::Temperature},
                                    {kDdmVcc, 26, Q::SupplyVoltage}};
constexpr DdmField kQsfpBiasAndRx[] = {{kDdmBias1, 42, Q::Bias}, {kDdmBias2, 44, Q::Bias},
                                       {kDdmBias3, 46, Q::Bias}, {kDdmBias4, 48, Q::Bias},
                                       {kDdmRx1, 34, Q::Power},  {kDdmRx2, 36, Q::Power},
                                       {kDdmRx3, 38, Q::Power},  {kDdmRx4, 40, Q::Power}};
constexpr DdmField kQsfpTx[] = {{kDdmTx1, 50, Q::Power},
                                {kDdmTx2, 52, Q::Power},
                                {kDdmTx3, 54, Q::Power},
                                {kDdmTx4, 56, Q::Power}};

constexpr DdmRead kSfpReads[] = {{kDeviceA2, 96, 22, kOneChannel}};
constexpr DdmRead kXfpReads[] = {{kDeviceA0, 96, 22, kOneChannel}};
constexpr DdmRead kQsfpReads[] = {{kDeviceA0, 22, 8, kQsfpModule},
                                  {kDeviceA0, 34, 16, kQsfpBiasAndRx},
                                  {kDeviceA0, 50, 8, kQsfpTx}};

// Every register must lie inside the bytes of its read.
constexpr bool FieldsInside(std::span<const DdmRead> reads) {
  for (const DdmRead& read : reads) {
    for (const DdmField& field : read.fields) {
      if (field.offset < read.offset || field.offset + 2 > read.offset + read.length) return false;
    }
  }
  return true;
}
static_assert(FieldsInside(kSfpReads) && FieldsInside(kXfpReads) && FieldsInside(kQsfpReads));

// Types outside these three have no diagnostics to read.
std::span<const DdmRead> DdmReadsFor(std::string_view moduleType) {
  if (moduleType == "SFP") return kSfpReads;
  if (moduleType == "XFP") return kXfpReads;
  if (moduleType == "QSFP") return kQsfpReads;
  return {};
}

std::string Convert(Quantity quantity, std::uint16_t raw) {
  switch (quantity) {
    case Quantity::Temperature:
      return TemperatureText(raw);
    case Quantity::SupplyVoltage:
      return SupplyVoltageText(raw);
    case Quantity::Bias:
      return BiasText(raw);
    case Quantity::Power:
      return PowerText(raw);
  }
  return {};
}

std::size_t ValueIndexOf(int box) {
  return static_cast<std::size_t>(std::find(kDdmBoxes.begin(), kDdmBoxes.end(), box) -
                                  kDdmBoxes.begin());
}

// CMIS: temperature and supply voltage in the lower page; per lane on page
// 11h, which a flat memory does not have. The monitor has boxes for four
// lanes: a module with more shows its first four.
constexpr std::uint8_t kCmisMemoryModel = 2;
constexpr std::uint8_t kCmisFlatMemory = 0x80;
constexpr std::uint8_t kCmisAdvertisingPage = 0x01;
constexpr std::uint8_t kCmisLaneMonitorSupport = 160;
constexpr std::uint8_t kCmisLanePage = 0x11;
constexpr std::uint8_t kCmisFirstLaneCounts = 88;
constexpr int kShownLanes = 4;
constexpr DdmField kCmisModule[] = {{kDdmTemp, 14, Q::Temperature},
                                    {kDdmVcc, 16, Q::SupplyVoltage}};
constexpr DdmField kCmisLanes[] = {
    {kDdmTx1, 154, Q::Power},  {kDdmTx2, 156, Q::Power},  {kDdmTx3, 158, Q::Power},
    {kDdmTx4, 160, Q::Power},  {kDdmBias1, 170, Q::Bias}, {kDdmBias2, 172, Q::Bias},
    {kDdmBias3, 174, Q::Bias}, {kDdmBias4, 176, Q::Bias}, {kDdmRx1, 186, Q::Power},
    {kDdmRx2, 188, Q::Power},  {kDdmRx3, 190, Q::Power},  {kDdmRx4, 192, Q::Power}};
constexpr DdmRead kCmisModuleRead = {kDeviceA0, 0, 18, kCmisModule};
constexpr DdmRead kCmisLaneRead = {kDeviceA0, 154, 40, kCmisLanes};
static_assert(FieldsInside({&kCmisModuleRead, 1}) && FieldsInside({&kCmisLaneRead, 1}));

bool ReadCmisDdm(CTavrelDlg& dialog, std::array<std::string, kDdmBoxes.size()>& values) {
  const auto take = [&](const DdmRead& read, int biasMultiplier) {
    std::array<std::uint8_t, kMaxTransactionBytes> bytes{};
    if (!dialog.BusRead(read.length, read.device, read.offset, bytes.data())) return false;
    for (const DdmField& field : read.fields) {
      const std::uint16_t raw = RegisterAt(bytes.data() + (field.offset - read.offset));
      values[ValueIndexOf(field.box)] =
          field.quantity == Q::Bias ? BiasText(raw, biasMultiplier) : Convert(field.quantity, raw);
    }
    return true;
  };
  std::uint8_t model = 0;
  if (!dialog.BusRead(1, kDeviceA0, kCmisMemoryModel, &model) || !take(kCmisModuleRead, 1)) {
    return false;
  }
  if (model & kCmisFlatMemory) return true;
  // Page 01h says what one step of the bias registers is worth.
  std::uint8_t support = 0;
  if (!SelectPageForType(dialog, dialog.moduleType, kCmisAdvertisingPage) ||
      !dialog.BusRead(1, kDeviceA0, kCmisLaneMonitorSupport, &support) ||
      !SelectPageForType(dialog, dialog.moduleType, kCmisLanePage)) {
    return false;
  }
  if (!take(kCmisLaneRead, 1 << ((support >> 3) & 0x03))) return false;
  // The first application's media lane count says how many lanes there are.
  std::uint8_t lanes = 0;
  if (dialog.BusRead(1, kDeviceA0, kCmisFirstLaneCounts, &lanes) && (lanes & 0x0F) > kShownLanes) {
    dialog.ShowStatus("监控只显示通道1-4, 模块有" + std::to_string(lanes & 0x0F) + "个通道");
  }
  return true;
}

}  // namespace

void CTavrelDlg::DdmRefresh() {
  UpdateValuesFromControls();
  // Silent: the monitor's timer runs this every second, and a box per tick
  // would pile up under the boxes already open.
  if (!link.boardConnected && !ConnectBoardSilently()) return;
  if (IsCmisFamily(moduleType)) {
    std::array<std::string, kDdmBoxes.size()> values = ddmValues;
    if (!ReadCmisDdm(*this, values)) return;
    ddmValues = values;
    UpdateControlsFromValues();
    return;
  }
  const std::span<const DdmRead> reads = DdmReadsFor(moduleType);
  if (reads.empty()) return;

  // Each read is converted as it arrives, but nothing is shown until all
  // have arrived: a failing read leaves every box as it was.
  std::array<std::string, kDdmBoxes.size()> values = ddmValues;
  for (const DdmRead& read : reads) {
    std::array<std::uint8_t, kMaxTransactionBytes> bytes{};
    if (!BusRead(read.length, read.device, read.offset, bytes.data())) return;
    for (const DdmField& field : read.fields) {
      values[ValueIndexOf(field.box)] =
          Convert(field.quantity, RegisterAt(bytes.data() + (field.offset - read.offset)));
    }
  }
  ddmValues = values;
  UpdateControlsFromValues();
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
