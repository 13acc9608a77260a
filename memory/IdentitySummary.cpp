#include "memory/IdentitySummary.h"

#include <span>
#include <vector>

#include "memory/CmisIdentity.h"
#include "memory/FieldDecode.h"
#include "memory/FieldTable.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// The full decode of an identity block, by layout. A family joins with a
// line here.
struct IdentityLayout {
  std::string_view moduleType;
  std::vector<DecodedField> (*decode)(std::span<const std::uint8_t> block);
};

std::vector<DecodedField> XfpIdentity(std::span<const std::uint8_t> block) {
  return DecodeXfp({}, block);
}

std::vector<DecodedField> QsfpIdentity(std::span<const std::uint8_t> block) {
  return DecodeQsfp({}, block);
}

std::vector<DecodedField> SfpIdentity(std::span<const std::uint8_t> block) {
  return DecodeSfpA0(block);
}

constexpr IdentityLayout kLayouts[] = {{"XFP", XfpIdentity}, {"QSFP", QsfpIdentity}};

const DecodedField* Find(const std::vector<DecodedField>& fields, std::string_view key) {
  for (const DecodedField& field : fields) {
    if (field.key == key && !field.absent) return &field;
  }
  return nullptr;
}

std::optional<std::int64_t> Whole(const std::vector<DecodedField>& fields, std::string_view key) {
  const DecodedField* field = Find(fields, key);
  if (field == nullptr) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&field->value)) return *value;
  return std::nullopt;
}

std::optional<double> Number(const std::vector<DecodedField>& fields, std::string_view key) {
  const DecodedField* field = Find(fields, key);
  if (field == nullptr) return std::nullopt;
  if (const auto* value = std::get_if<double>(&field->value)) return *value;
  if (const auto* value = std::get_if<std::int64_t>(&field->value)) {
    return static_cast<double>(*value);
  }
  return std::nullopt;
}

// The date code as held, and its day when it names one: the same rule for
// every family.
void SummarizeDate(IdentitySummary& summary, const std::uint8_t* block, FieldSlot field) {
  summary.dateCode = DisplayText(block, field.offset, field.width);
  const std::string ymd = summary.dateCode.substr(0, 6);
  if (fields::ValidDateCode(ymd)) {
    summary.date = "20" + ymd.substr(0, 2) + "-" + ymd.substr(2, 2) + "-" + ymd.substr(4, 2);
  }
}

}  // namespace

IdentitySummary SummarizeIdentity(const std::uint8_t* block, std::string_view moduleType) {
  // CMIS names no bit rate, keeps its wavelength on page 01h and its length
  // as a cable's: of the image's identity, only the date is summed up.
  if (IsCmisFamily(moduleType)) {
    IdentitySummary summary;
    SummarizeDate(summary, block, kCmisDateCodeField);
    // Lower page byte 85, the module media type: 03h is a passive copper cable.
    constexpr int kCmisMediaType = 85;
    constexpr std::uint8_t kPassiveCopper = 0x03;
    summary.copperCable = block[kCmisMediaType] == kPassiveCopper;
    return summary;
  }
  const std::span<const std::uint8_t> bytes(block, kIdentityBlockSize);
  auto decode = SfpIdentity;
  for (const IdentityLayout& layout : kLayouts) {
    if (layout.moduleType == moduleType) decode = layout.decode;
  }
  const std::vector<DecodedField> fields = decode(bytes);

  IdentitySummary summary;
  summary.bitRateMbd = Whole(fields, "bit_rate_nominal_mbd");
  summary.wavelengthNm = Number(fields, "wavelength_nm");
  summary.copperCable = Find(fields, "cable_compliance") != nullptr ||
                        Find(fields, "copper_attenuation_2g5_5g") != nullptr;
  summary.lengthSmfKm = Whole(fields, "length_smf_km");
  summary.lengthOm4M = Whole(fields, "length_om4_m");
  summary.lengthCopperM = Whole(fields, "length_copper_m");
  SummarizeDate(summary, block, kDateCodeField);
  return summary;
}

}  // namespace tavrel
