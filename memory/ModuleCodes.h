/*
 * Holds tables that turn one-byte identity codes into readable text for the module kind, the
 * connector and the extended compliance. The field maps hand a table to their code decoder, which
 * finds the name by the row's code and not by its position. Position would not do, because the
 * codes have gaps: connectors jump from 0x0D to 0x20, and extended compliance has no 0x0A. The
 * arrays are inline constants, so source files that include this header share one definition of
 * each.
 */
#pragma once

// Code tables of SFF-8024 that the SFP, XFP and QSFP maps share.

#include <cstdint>
#include <string_view>

namespace tavrel::fields {

// One row of a code table. A byte without a row is an expected case, since modules may carry
// reserved or newer codes; DeviceTechnology, for one, gets an empty name from its lookup then and
// puts "reserved" in its place.
struct CodeName {
  // Wider than the one-byte codes listed in this header, so comparing it with a module byte loses
  // nothing.
  std::uint16_t code;
  // A view that owns no characters: it must refer to text that lives as long as the table, as the
  // string literals here do. A view of a temporary string would dangle.
  std::string_view name;
};

// Identifier (byte 0 of every map, byte 128 of paged identity pages).
inline constexpr CodeName kIdentifierCodes[] = {
    {0x00, "unknown or unspecified"},
    {0x01, "GBIC"},
    {0x02, "module soldered to motherboard"},
    {0x03, "SFP"},
    {0x04, "300 pin XBI"},
    {0x05, "XENPAK"},
    {0x06, "XFP"},
    {0x07, "XFF"},
    {0x08, "XFP-E"},
    {0x09, "XPAK"},
    {0x0A, "X2"},
    {0x0B, "DWDM-SFP"},
    {0x0C, "QSFP"},
    {0x0D, "QSFP+"},
    {0x0E, "CXP"},
    {0x0F, "Shielded Mini Multilane HD 4X"},
    {0x10, "Shielded Mini Multilane HD 8X"},
    {0x11, "QSFP28"},
    {0x12, "CXP2"},
    {0x13, "CDFP Style 1/Style 2"},
    {0x14, "Shielded Mini Multilane HD 4X Fanout Cable"},
    {0x15, "Shielded Mini Multilane HD 8X Fanout Cable"},
    {0x16, "CDFP Style 3"},
    {0x17, "microQSFP"},
    {0x18, "QSFP-DD"},
    {0x19, "OSFP"},
    {0x1A, "SFP-DD"},
    {0x1B, "DSFP"},
    {0x1C, "x4 MiniLink/OcuLink"},
    {0x1D, "x8 MiniLink"},
    {0x1E, "QSFP+ or later with CMIS"},
    {0x1F, "SFP-DD with CMIS"},
    {0x20, "SFP+ or later with CMIS"},
    {0x21, "OSFP-XD with CMIS"},
    {0x22, "OIF-ELSFP with CMIS"},
    {0x23, "CDFP (x4 PCIe) with CMIS"},
    {0x24, "CDFP (x8 PCIe) with CMIS"},
    {0x25, "CDFP (x16 PCIe) with CMIS"},
};

// Connector type.
inline constexpr CodeName kConnectorCodes[] = {
    {0x00, "unknown or unspecified"},
    {0x01, "SC"},
    {0x02, "Fibre Channel Style 1 copper connector"},
    {0x03, "Fibre Channel Style 2 copper connector"},
    {0x04, "BNC/TNC"},
    {0x05, "Fibre Channel coaxial headers"},
    {0x06, "FiberJack"},
    {0x07, "LC"},
    {0x08, "MT-RJ"},
    {0x09, "MU"},
    {0x0A, "SG"},
    {0x0B, "Optical pigtail"},
    {0x0C, "MPO 1x12"},
    {0x0D, "MPO 2x16"},
    {0x20, "HSSDC II"},
    {0x21, "Copper pigtail"},
    {0x22, "RJ45"},
    {0x23, "No separable connector"},
    {0x24, "MXC 2x16"},
    {0x25, "CS optical connector"},
    {0x26, "SN optical connector"},
    {0x27, "MPO 2x12"},
    {0x28, "MPO 1x16"},
};

// Extended compliance codes (SFP byte 36, QSFP byte 192).
inline constexpr CodeName kExtendedComplianceCodes[] = {
    {0x00, "unspecified"},
    {0x01, "100G AOC or 25GAUI C2M AOC, BER 5e-5"},
    {0x02, "100GBASE-SR4 or 25GBASE-SR"},
    {0x03, "100GBASE-LR4 or 25GBASE-LR"},
    {0x04, "100GBASE-ER4 or 25GBASE-ER"},
    {0x05, "100GBASE-SR10"},
    {0x06, "100G CWDM4"},
    {0x07, "100G PSM4 Parallel SMF"},
    {0x08, "100G ACC or 25GAUI C2M ACC, BER 5e-5"},
    {0x09, "obsolete"},
    {0x0B, "100GBASE-CR4, 25GBASE-CR CA-25G-L or 50GBASE-CR2 with RS FEC"},
    {0x0C, "25GBASE-CR CA-25G-S or 50GBASE-CR2 with BASE-R FEC"},
    {0x0D, "25GBASE-CR CA-25G-N or 50GBASE-CR2 with no FEC"},
    {0x10, "40GBASE-ER4"},
    {0x11, "4 x 10GBASE-SR"},
    {0x12, "40G PSM4 Parallel SMF"},
    {0x13, "G.959.1 profile P1I1-2D1"},
    {0x14, "G.959.1 profile P1S1-2D2"},
    {0x15, "G.959.1 profile P1L1-2D2"},
    {0x16, "10GBASE-T with SFI electrical interface"},
    {0x17, "100G CLR4"},
    {0x18, "100G AOC or 25GAUI C2M AOC, BER 1e-12"},
    {0x19, "100G ACC or 25GAUI C2M ACC, BER 1e-12"},
    {0x1A, "100GE-DWDM2"},
    {0x1B, "100G 1550nm WDM (4 wavelengths)"},
    {0x1C, "10GBASE-T Short Reach (30 m)"},
    {0x1D, "5GBASE-T"},
    {0x1E, "2.5GBASE-T"},
    {0x1F, "40G SWDM4"},
    {0x20, "100G SWDM4"},
    {0x21, "100G PAM4 BiDi"},
    {0x22, "4WDM-10 MSA"},
    {0x23, "4WDM-20 MSA"},
    {0x24, "4WDM-40 MSA"},
    {0x25, "100GBASE-DR"},
    {0x26, "100G-FR or 100GBASE-FR1"},
    {0x27, "100G-LR or 100GBASE-LR1"},
};

}  // namespace tavrel::fields
