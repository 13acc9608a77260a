#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "memory/CmisIdentity.h"
#include "memory/ModuleType.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/FakeWindow.h"

namespace tavrel::testing {

inline constexpr std::uint8_t kQsfpDdIdentifier = 0x18;

// One automatic job: a code image of a size for a module type.
struct JobCase {
  const char* name;
  int imageBytes;
  const char* moduleType;
  sim::ModuleFamily family;
};

// What the operator does before starting the automatic mode once the module
// is in the socket: chooses the module type and loads a folder of two code
// files of the job's size, SN1 and SN2. True when the dialog holds the image.
inline bool LoadJobFolder(FakeWindow& window, const CTavrelDlg& dialog, TempFolder& snFolder,
                          const JobCase& job) {
  window.Type(ids::kModuleType, job.moduleType);
  for (const char* serial : {"SN1", "SN2"}) {
    CodeFileIdentity identity;
    identity.serialNumber = serial;
    std::vector<std::uint8_t> image = MakeCodeFile(job.imageBytes, identity);
    // A CMIS job writes a CMIS image: its identifier says so.
    if (IsCmisFamily(job.moduleType)) {
      image[0] = kQsfpDdIdentifier;
      RecomputeCmisChecksum(image.data());
    }
    snFolder.Write(std::string(serial) + ".bin", image);
  }
  window.openAnswers.push_back(FileChoice{snFolder.File("SN1.bin"), 0});
  window.Click(ids::kLoadA0File);
  return dialog.codeLength == job.imageBytes;
}

}  // namespace tavrel::testing
