#pragma once

#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel {

class CTavrelDlg;

// What the automatic modes do with the module in the socket once the record
// has been asked for the serial number of the SN list's entry.
enum class ClaimVerdict {
  Write,           // write the image; ModuleClaim::serialKey is held when not empty
  WriteUnclaimed,  // the record is away and the configuration lets the bench go on
  FolderUsedUp,    // every further file of the folder is written or held elsewhere
  RecordAway,      // the record cannot be reached: nothing is written, the next tick asks again
  SerialMismatch,  // the buffer does not hold the selected entry's serial number: nothing is
                   // written until the operator picks the entry again
};

struct ModuleClaim {
  ClaimVerdict verdict = ClaimVerdict::Write;
  // The serial number (raw key) this program holds for the module; empty when none.
  std::string serialKey;
  // SerialMismatch: the status line that names both serial numbers.
  std::string mismatch = {};
};

// Claims the serial number of the SN list's entry for the inserted module.
// The buffer is what is written, so it must hold the selected entry's serial
// number, else nothing is claimed (SerialMismatch). A serial number written
// before or held by another bench is passed over with a status line naming
// it, and the list moves to the next entry, until a free one or the
// folder's end. Nothing is claimed for a job that writes no image, a folder
// of one file (a common code), an image without a serial number, or a bench
// without a record.
ModuleClaim ClaimSerialForModule(CTavrelDlg& dialog, bool writesImage);

// After the job: the row of a job whose image writing began ends its claim
// (or, lost, leaves it for the operator: the module may hold the image); a
// claim whose writing never began and has no row is given back.
void SettleClaim(CTavrelDlg& dialog, const ModuleClaim& claim, bool rowKept);

// The status lines of the claims.
std::string SerialMismatchText(const std::string& buffer, const std::string& entry);
// The claim was taken over (or freed) before the image was written.
std::string ClaimGoneText(const std::string& taker);
// The claim was taken over, freed, or written by another bench between two
// steps of the image: the module holds part of it.
std::string ClaimLostMidWriteText(const ClaimResult& taken);

// This bench's claims that a write broke off from (the program ended or fell
// silent after its writing began, and no row came): the status line that
// names them and how to free them once the operator has checked the module;
// empty when there are none.
std::string InDoubtClaimsText(const std::vector<ClaimEntry>& claims, const std::string& bench);
// The same, read from the record; empty when it cannot be read.
std::string InDoubtClaimsNotice(ProductionRecorder& recorder, const std::string& bench);

}  // namespace tavrel
