#include "platform/sim/DemoModules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string_view>

#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "platform/sim/SimulatedModule.h"

namespace tavrel::sim {

namespace {

constexpr int kCcDmiOffset = 95;  // sum of A2h bytes 0..94

// Every identity below is invented for the demo; none belongs to a product.
struct Identity {
  std::uint8_t identifier;
  std::uint8_t bitRate;  // 100 Mb/s
  std::uint8_t lengthKm;
  std::string_view partNumber;
  std::string_view revision;
  std::string_view serialNumber;
  std::string_view dateCode;
};

void PutWord(HalfPage& block, int offset, std::uint16_t value) {
  block[offset] = static_cast<std::uint8_t>(value >> 8);
  block[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The fields every family shares, at their offsets inside the identity block.
HalfPage IdentityBlock(const Identity& identity, int revisionWidth) {
  HalfPage block{};
  block[0] = identity.identifier;
  block[2] = 0x07;  // LC connector
  block[kBitRateField.offset] = identity.bitRate;
  block[kLengthField.offset] = identity.lengthKm;
  std::uint8_t* bytes = block.data();
  WriteTextField(bytes, kVendorNameField.offset, kVendorNameField.width, "TAVREL DEMO");
  WriteTextField(bytes, kVendorPnField.offset, kVendorPnField.width, identity.partNumber);
  WriteTextField(bytes, kVendorRevOffset, revisionWidth, identity.revision);
  WriteTextField(bytes, kSerialNumberField.offset, kSerialNumberField.width, identity.serialNumber);
  WriteTextField(bytes, kDateCodeField.offset, kDateCodeField.width, identity.dateCode);
  return block;
}

Diagnostics OneChannel() {
  Diagnostics values;
  values.temperature = static_cast<std::int16_t>(35.5 * 256);
  values.vcc = 33000;        // 3.30 V
  values.bias[0] = 3250;     // 6.50 mA
  values.txPower[0] = 5000;  // 0.5 mW
  values.rxPower[0] = 2500;  // 0.25 mW
  return values;
}

// A2h 0..95 of an internally calibrated SFP: the five threshold groups, each
// high alarm, low alarm, high warning, low warning; calibration constants
// that leave the values as they are; CC_DMI over bytes 0..94.
HalfPage SfpDiagnosticsBase() {
  struct Thresholds {
    std::uint16_t highAlarm, lowAlarm, highWarning, lowWarning;
  };
  constexpr auto kCelsius = [](int degrees) { return static_cast<std::uint16_t>(degrees * 256); };
  const Thresholds groups[] = {
      {kCelsius(80), kCelsius(-10), kCelsius(75), kCelsius(-5)},  // temperature, 1/256 °C
      {36000, 30000, 35000, 31000},                               // supply voltage, 100 µV
      {7500, 1000, 6000, 1500},                                   // bias current, 2 µA
      {12589, 1000, 10000, 1259},                                 // transmit power, 0.1 µW
      {10000, 100, 7943, 126},                                    // receive power, 0.1 µW
  };
  HalfPage base{};
  int offset = 0;
  for (const Thresholds& group : groups) {
    for (std::uint16_t value :
         {group.highAlarm, group.lowAlarm, group.highWarning, group.lowWarning}) {
      PutWord(base, offset, value);
      offset += 2;
    }
  }
  constexpr int kRxPower1 = 68;  // Rx_PWR(1) of Rx_PWR(4)..(0), four-byte floats from 56
  base[kRxPower1] = 0x3F;        // 1.0
  base[kRxPower1 + 1] = 0x80;
  for (int slope : {76, 80, 84, 88}) PutWord(base, slope, 0x0100);  // 1.0; offsets stay 0
  std::uint8_t sum = 0;
  for (int i = 0; i < kCcDmiOffset; ++i) sum = static_cast<std::uint8_t>(sum + base[i]);
  base[kCcDmiOffset] = sum;
  return base;
}

SimulatedModule DemoSfp() {
  HalfPage block =
      IdentityBlock({0x03, 103, 10, "TVR-SFP10G-LR", "1.0A", "TVD24050001", "240521"}, 4);
  block[1] = 0x04;
  block[3] = 0x20;   // 10GBASE-LR
  block[11] = 0x06;  // 64B/66B
  PutWord(block, 60, 1310);
  block[62] = 0;
  block[65] = 0x1A;
  block[92] = 0x68;  // diagnostics present, internally calibrated
  block[93] = 0xF0;
  block[94] = 0x06;
  RecomputeChecksums(block.data());

  SimulatedModule module(ModuleFamily::Sfp);
  module.Lower(0xA0) = block;
  module.Lower(0xA2) = SfpDiagnosticsBase();
  module.SetDiagnostics(OneChannel());
  return module;
}

SimulatedModule DemoXfp() {
  HalfPage block =
      IdentityBlock({0x06, 103, 40, "TVR-XFP10G-ER", "A1", "TVD24050002", "240522"}, 2);
  block[1] = 0x90;
  block[11] = 0x10;
  PutWord(block, 58, 1550 * 20);  // 0.05 nm
  block[62] = 70;                 // maximum case temperature
  block[92] = 0x08;
  RecomputeChecksums(block.data());

  SimulatedModule module(ModuleFamily::Xfp);
  module.Lower(0xA0)[0] = 0x06;
  module.Upper(0xA0, 1) = block;
  module.Upper(0xA0, 2) = HalfPage{};  // Table 2: user memory, blank
  module.SetDiagnostics(OneChannel());
  return module;
}

SimulatedModule DemoQsfp() {
  HalfPage block =
      IdentityBlock({0x0D, 103, 10, "TVR-QSFP40G-LR4", "A0", "TVD24050003", "240523"}, 2);
  block[1] = 0x00;
  block[3] = 0x02;  // 40GBASE-LR4
  block[11] = 0x05;
  PutWord(block, 58, 1310 * 20);
  PutWord(block, 60, 6 * 200);  // wavelength tolerance
  block[62] = 70;
  RecomputeChecksums(block.data());

  SimulatedModule module(ModuleFamily::Qsfp);
  module.Lower(0xA0)[0] = 0x0D;
  module.Upper(0xA0, 0) = block;
  module.Upper(0xA0, 1) = HalfPage{};
  module.Upper(0xA0, 2) = HalfPage{};
  Diagnostics values;
  values.temperature = static_cast<std::int16_t>(41.25 * 256);
  values.vcc = 32950;
  for (std::size_t channel = 0; channel < 4; ++channel) {
    const auto spread = static_cast<std::uint16_t>(channel * 120);
    values.bias[channel] = static_cast<std::uint16_t>(3500 + spread);
    values.txPower[channel] = static_cast<std::uint16_t>(8000 + spread);
    values.rxPower[channel] = static_cast<std::uint16_t>(6000 - spread);
  }
  module.SetDiagnostics(values);
  return module;
}

// A paged 400G CMIS module: lower page with its module state, one
// application, bank and page selects at 0; page 00h identity with its
// checksum; pages 01h, 02h and 11h (the lane monitors) present.
SimulatedModule DemoCmis(ModuleFamily family) {
  const std::uint8_t identifier = family == ModuleFamily::Osfp ? 0x19 : 0x18;
  std::array<std::uint8_t, 256> image{};
  image[0] = identifier;
  image[1] = 0x40;                                              // CMIS 4.0
  image[2] = 0x00;                                              // paged memory
  image[3] = 0x06;                                              // ModuleReady
  image[85] = 0x02;                                             // single-mode fibre
  const std::uint8_t application[] = {0x11, 0x1C, 0x84, 0x01};  // 400GAUI-8 / 400GBASE-DR4
  std::copy(std::begin(application), std::end(application), image.begin() + 86);
  image[90] = 0xFF;  // end of the application list
  image[128] = identifier;
  std::uint8_t* bytes = image.data();
  WriteTextField(bytes, kCmisVendorNameField.offset, kCmisVendorNameField.width, "TAVREL DEMO");
  WriteTextField(bytes, kCmisVendorPnField.offset, kCmisVendorPnField.width,
                 family == ModuleFamily::Osfp ? "TVD-OSFP-DR4" : "TVD-QDD-DR4");
  WriteTextField(bytes, kCmisVendorRevField.offset, kCmisVendorRevField.width, "A1");
  WriteTextField(bytes, kCmisSerialNumberField.offset, kCmisSerialNumberField.width, "TVD26010001");
  WriteTextField(bytes, kCmisDateCodeField.offset, kCmisDateCodeField.width, "260105");
  image[200] = 0xA0;  // power class 6
  image[201] = 48;    // 12 W
  image[203] = 0x0C;  // MPO 1x12
  image[212] = 0x06;  // 1310 nm EML
  RecomputeCmisChecksum(bytes);

  SimulatedModule module = SimulatedModule::FromCmisImage(family, image);
  module.Upper(0xA0, 1) = HalfPage{};
  module.Upper(0xA0, 2) = HalfPage{};
  Diagnostics values;
  values.temperature = static_cast<std::int16_t>(43.5 * 256);
  values.vcc = 33100;
  for (std::size_t lane = 0; lane < 4; ++lane) {
    const auto spread = static_cast<std::uint16_t>(lane * 150);
    values.bias[lane] = static_cast<std::uint16_t>(30000 + spread);
    values.txPower[lane] = static_cast<std::uint16_t>(15000 + spread);
    values.rxPower[lane] = static_cast<std::uint16_t>(12000 - spread);
  }
  module.SetDiagnostics(values);
  return module;
}

// The 8-bit sum a CMIS upper page keeps in its byte 255 (pages 01h: from
// byte 130, the firmware version left out; 02h and 04h: from byte 128).
void PageChecksum(HalfPage& page, int firstOffset) {
  std::uint8_t sum = 0;
  for (int i = firstOffset - 128; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + page[i]);
  page[127] = sum;
}

// Offsets below are the module's (128..255) on their upper page.
void Put(HalfPage& page, int offset, std::uint8_t value) {
  page[offset - 128] = value;
}

// A tunable coherent CMIS module (a 100G ZR in a QSFP28 cage, identifier
// 0x1E "QSFP+ or later with CMIS"): besides the pages every paged module
// has, it advertises and keeps page 04h (laser capabilities), 12h (tuning)
// and the diagnostic page 13h; its lane 1 is tuned to channel 5 of the
// 100 GHz grid, 193.6 THz.
SimulatedModule DemoTunableCmis() {
  constexpr std::uint8_t kIdentifier = 0x1E;
  std::array<std::uint8_t, 256> image{};
  image[0] = kIdentifier;
  image[1] = 0x50;  // CMIS 5.0
  image[3] = 0x06;  // ModuleReady
  // The aux monitors: TEC current 10 % (0x0ccd), laser at 45 C (0x2d00),
  // Vcc2 3.3 V (33000 = 0x80e8).
  const std::uint8_t aux[] = {0x0C, 0xCD, 0x2D, 0x00, 0x80, 0xE8};
  std::copy(std::begin(aux), std::end(aux), image.begin() + 18);
  image[85] = 0x02;                                             // single-mode fibre
  const std::uint8_t application[] = {0x0B, 0x44, 0x41, 0x01};  // CAUI-4 / 100GBASE-ZR
  std::copy(std::begin(application), std::end(application), image.begin() + 86);
  image[90] = 0xFF;  // end of the application list
  image[128] = kIdentifier;
  std::uint8_t* bytes = image.data();
  WriteTextField(bytes, kCmisVendorNameField.offset, kCmisVendorNameField.width, "TAVREL DEMO");
  WriteTextField(bytes, kCmisVendorPnField.offset, kCmisVendorPnField.width, "TVD-Q28-100ZR");
  WriteTextField(bytes, kCmisVendorRevField.offset, kCmisVendorRevField.width, "A1");
  WriteTextField(bytes, kCmisSerialNumberField.offset, kCmisSerialNumberField.width, "TVD26010002");
  WriteTextField(bytes, kCmisDateCodeField.offset, kCmisDateCodeField.width, "260105");
  image[200] = 0x80;  // power class 5
  image[201] = 24;    // 6 W
  image[203] = 0x07;  // LC
  image[212] = 0x10;  // C-band tunable laser
  RecomputeCmisChecksum(bytes);
  SimulatedModule module = SimulatedModule::FromCmisImage(ModuleFamily::QsfpDd, image);

  HalfPage page01{};
  Put(page01, 142, 0x20);  // diagnostic pages 13h-14h, bank 0 only
  Put(page01, 144, 0x67);  // DataPathDeinit up to 1 s, DataPathInit up to 5 s
  Put(page01, 167, 0x78);  // ModulePwrDn up to 5 s, ModulePwrUp up to 10 s
  Put(page01, 145, 0x85);  // cooled; aux 1 TEC current, aux 2 laser temperature, aux 3 Vcc2
  Put(page01, 155, 0xC0);  // wavelength controllable, transmitter tunable
  Put(page01, 159, 0x1F);  // temperature, voltage and aux 1..3 monitors
  Put(page01, 160, 0x07);  // Tx bias, Tx and Rx power monitors
  Put(page01, 176, 0x01);  // application 1 starts on media lane 1
  PageChecksum(page01, 130);
  module.Upper(0xA0, 1) = page01;
  HalfPage page02{};
  PageChecksum(page02, 128);
  module.Upper(0xA0, 2) = page02;

  HalfPage page04{};
  Put(page04, 128, 0x30);                                       // 50 GHz and 100 GHz grids
  PutWord(page04, 146 - 128, static_cast<std::uint16_t>(-36));  // 50 GHz: channels -36..60
  PutWord(page04, 148 - 128, 60);
  PutWord(page04, 150 - 128, static_cast<std::uint16_t>(-18));  // 100 GHz: channels -18..30
  PutWord(page04, 152 - 128, 30);
  PutWord(page04, 198 - 128, static_cast<std::uint16_t>(-1000));  // -10 dBm to 0 dBm
  PutWord(page04, 200 - 128, 0);
  PageChecksum(page04, 128);
  module.Upper(0xA0, 0x04) = page04;

  module.Upper(0xA0, 0x10) = HalfPage{};  // the default controls
  HalfPage page11{};
  Put(page11, 128, 0x44);  // lanes 1..4 DPActivated
  Put(page11, 129, 0x44);
  Put(page11, 130, 0x11);  // lanes 5..8 DPDeactivated
  Put(page11, 131, 0x11);
  Put(page11, 132, 0x0F);  // Rx and Tx outputs valid on lanes 1..4
  Put(page11, 133, 0x0F);
  Put(page11, 134, 0x0F);  // their data path state changes, latched since power-up
  Put(page11, 202, 0x11);  // ConfigSuccess on lanes 1..4
  Put(page11, 203, 0x11);
  for (int lane = 0; lane < 4; ++lane) Put(page11, 206 + lane, 0x10);  // application 1
  module.Upper(0xA0, 0x11) = page11;

  HalfPage page12{};
  Put(page12, 128, 0x50);                       // lane 1 on the 100 GHz grid
  PutWord(page12, 136 - 128, 5);                // channel 5
  PutWord(page12, 168 - 128, 193600000 >> 16);  // 193.6 THz in MHz
  PutWord(page12, 170 - 128, 193600000 & 0xFFFF);
  PutWord(page12, 200 - 128, static_cast<std::uint16_t>(-500));  // target -5 dBm
  Put(page12, 231, 0x01);                                        // tuning complete, latched
  Put(page12, 230, 0x01);
  module.Upper(0xA0, 0x12) = page12;
  module.Upper(0xA0, 0x13) = HalfPage{};

  Diagnostics values;
  values.temperature = static_cast<std::int16_t>(48.25 * 256);
  values.vcc = 33000;
  values.bias[0] = 25000;
  values.txPower[0] = 5012;  // -3 dBm
  values.rxPower[0] = 1585;  // -8 dBm
  module.SetDiagnostics(values);
  return module;
}

}  // namespace

const std::vector<std::string>& DemoModuleTypes() {
  static const std::vector<std::string> types = {"SFP", "XFP", "QSFP", "QSFP-DD"};
  return types;
}

std::optional<std::string> DemoModuleType(std::string_view name) {
  const auto sameLetters = [name](const std::string& type) {
    return std::ranges::equal(type, name, [](char a, char b) {
      return std::toupper(static_cast<unsigned char>(a)) ==
             std::toupper(static_cast<unsigned char>(b));
    });
  };
  const auto found = std::ranges::find_if(DemoModuleTypes(), sameLetters);
  if (found == DemoModuleTypes().end()) return std::nullopt;
  return *found;
}

SimulatedModule MakeDemoModule(std::string_view moduleType) {
  if (moduleType == "XFP") return DemoXfp();
  if (moduleType == "QSFP") return DemoQsfp();
  if (moduleType == "OSFP") return DemoCmis(ModuleFamily::Osfp);
  if (moduleType == "QSFP-DD") return DemoCmis(ModuleFamily::QsfpDd);
  if (moduleType == "CMIS") return DemoTunableCmis();
  return DemoSfp();
}

}  // namespace tavrel::sim
