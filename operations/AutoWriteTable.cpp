#include "operations/AutoWriteTable.h"

#include <array>
#include <cstdint>

#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

enum class Types { SfpFamily, SfpOnly, Xfp, Qsfp, Cmis, Any };

bool Matches(Types types, std::string_view moduleType) {
  switch (types) {
    case Types::SfpFamily:
      return IsSfpFamily(moduleType);
    case Types::SfpOnly:
      return moduleType == "SFP";
    case Types::Xfp:
      return moduleType == "XFP";
    case Types::Qsfp:
      return moduleType == "QSFP";
    case Types::Cmis:
      return IsCmisFamily(moduleType);
    case Types::Any:
      return true;
  }
  return false;
}

// Images of 384 and 512 bytes write both blocks before either is read back.
WritePlan A0ThenA2High(int a0Bytes, int a2From) {
  return {BlockWrite(kDeviceA0, 0, a0Bytes), BlockWrite(kDeviceA2, a2From, 128),
          BlockVerify(kDeviceA0, 0, a0Bytes), BlockVerify(kDeviceA2, a2From, 128)};
}

struct ImageRow {
  int codeLength;
  Types types;
  WritePlan (*steps)(bool notWriteA0High);
};

// The first row that matches the size class and the module type gives the
// steps. A paged image puts its identity page first and Table 2 second.
// A CMIS image is its lower page and page 00h, perhaps pages 01h and 02h
// after them: the job writes page 00h alone, never the lower page, and its
// rows come before the rows that would write any image from A0h byte 0.
const std::array<ImageRow, 11> kImageTable = {{
    {128, Types::SfpFamily, [](bool) { return BlockStep(kDeviceA0, 0, 128); }},
    {128, Types::Xfp, [](bool) { return TableStep(1, 0); }},
    {128, Types::Qsfp, [](bool) { return TableStep(0, 0); }},
    {256, Types::SfpOnly, [](bool) { return BlockStep(kDeviceA0, 0, 256); }},
    {256, Types::Xfp,
     [](bool) {
       return Joined({TableStep(1, 0), TableStep(kTable2Page, 128)});
     }},
    {256, Types::Qsfp,
     [](bool) {
       return Joined({TableStep(0, 0), TableStep(kTable2Page, 128)});
     }},
    {256, Types::Cmis, [](bool) { return TableStep(0, 128); }},
    {384, Types::Cmis, [](bool) { return TableStep(0, 128); }},
    {512, Types::Cmis, [](bool) { return TableStep(0, 128); }},
    {384, Types::Any,
     [](bool notWriteA0High) { return A0ThenA2High(notWriteA0High ? 128 : 256, 256); }},
    {512, Types::Any, [](bool) { return A0ThenA2High(256, 384); }},
}};

}  // namespace

ImageSteps LookUpImageSteps(int codeLength, std::string_view moduleType, bool notWriteA0High) {
  bool sizeKnown = false;
  for (const ImageRow& row : kImageTable) {
    if (row.codeLength != codeLength) continue;
    sizeKnown = true;
    if (Matches(row.types, moduleType)) {
      return {ImageSteps::Outcome::Write, row.steps(notWriteA0High)};
    }
  }
  return {sizeKnown ? ImageSteps::Outcome::NothingToWrite : ImageSteps::Outcome::UnknownSize, {}};
}

std::string ImageStepsFailureText(ImageSteps::Outcome outcome, int codeLength,
                                  std::string_view moduleType) {
  if (outcome == ImageSteps::Outcome::UnknownSize) return "Number ERR";
  // A size class without steps for the type would leave the module
  // unwritten under an OK mark and use up a serial number.
  return std::to_string(codeLength) + " 字节的码文件不能写入模块类型 \"" + std::string(moduleType) +
         "\"";
}

WritePlan CmisImagePagesPlan(int codeLength) {
  if (codeLength == 384) return TableStep(1, 256);
  if (codeLength == 512) return Joined({TableStep(1, 256), TableStep(2, 384)});
  return {};
}

WritePlan Fixed384Steps() {
  return A0ThenA2High(256, 256);
}

}  // namespace tavrel
