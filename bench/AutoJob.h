#pragma once

#include <string>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/FakeWindow.h"

namespace tavrel::testing {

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
    snFolder.Write(std::string(serial) + ".bin", MakeCodeFile(job.imageBytes, identity));
  }
  window.openAnswers.push_back(FileChoice{snFolder.File("SN1.bin"), 0});
  window.Click(ids::kLoadA0File);
  return dialog.codeLength == job.imageBytes;
}

}  // namespace tavrel::testing
