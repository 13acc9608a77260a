#pragma once

#include <string>

namespace tavrel {

class CTavrelDlg;

// What the automatic modes do with the module in the socket once the record
// has been asked for the serial number of the SN list's entry.
enum class ClaimVerdict {
  Write,           // write the image; ModuleClaim::serialNumber is held when not empty
  WriteUnclaimed,  // the record is away and the configuration lets the bench go on
  FolderUsedUp,    // every further file of the folder is written or held elsewhere
  RecordAway,      // the record cannot be reached: nothing is written, the next tick asks again
};

struct ModuleClaim {
  ClaimVerdict verdict = ClaimVerdict::Write;
  // The serial number this program holds for the module; empty when none.
  std::string serialNumber;
};

// Claims the serial number of the SN list's entry for the inserted module.
// A serial number written before or held by another bench is passed over
// with a status line naming it, and the list moves to the next entry, until
// a free one or the folder's end. Nothing is claimed for a job that writes
// no image, a folder of one file (a common code), an image without a serial
// number, or a bench without a record.
ModuleClaim ClaimSerialForModule(CTavrelDlg& dialog, bool writesImage);

// After the job: a passed write's row has ended the claim; a write that did
// not pass gives the serial number back, since its row names none.
void SettleClaim(CTavrelDlg& dialog, const ModuleClaim& claim, bool passed);

}  // namespace tavrel
