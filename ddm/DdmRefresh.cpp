#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "ddm/DdmConversions.h"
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

static_assert(std::size(kSfpReads) <= std::size(kQsfpReads) &&
              std::size(kXfpReads) <= std::size(kQsfpReads));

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

}  // namespace

void CTavrelDlg::DdmRefresh() {
  UpdateValuesFromControls();
  // Silent: the monitor's timer runs this every second, and a box per tick
  // would pile up under the boxes already open.
  if (!link.boardConnected && !ConnectBoardSilently()) return;
  const std::span<const DdmRead> reads = DdmReadsFor(moduleType);
  if (reads.empty()) return;

  // All reads are confirmed before any is converted, and nothing is shown
  // until all have arrived: a failing read leaves every box as it was.
  std::array<std::array<std::uint8_t, kMaxTransactionBytes>, std::size(kQsfpReads)> bytes{};
  std::vector<ReadPiece> pieces;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    pieces.push_back({reads[i].length, reads[i].device, reads[i].offset, bytes[i].data()});
  }
  // Live values that moved, or a module that changed, between the first
  // read and its confirmation: once more, then the next refresh's turn.
  GuardedRead outcome = ReadPiecesGuarded(*this, pieces, 0);
  if (outcome == GuardedRead::Changed) outcome = ReadPiecesGuarded(*this, pieces, 0);
  if (outcome != GuardedRead::Read) return;
  std::array<std::string, kDdmBoxes.size()> values = ddmValues;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    for (const DdmField& field : reads[i].fields) {
      values[ValueIndexOf(field.box)] =
          Convert(field.quantity, RegisterAt(bytes[i].data() + (field.offset - reads[i].offset)));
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
