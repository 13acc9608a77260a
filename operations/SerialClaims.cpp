#include "operations/SerialClaims.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/SnEntry.h"
#include "memory/IdentityBlock.h"
#include "operations/ProductionRecord.h"

namespace tavrel {
namespace {

// Passes over the selected entry: the next one is loaded, or past the last
// none stays selected, which is the folder used up.
void PassOverSnEntry(CTavrelDlg& dialog) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  if (selected < window.ComboCount(ids::kSnList) - 1) {
    window.ComboSelect(ids::kSnList, selected + 1);
    dialog.SelectSnEntry();
  } else {
    window.ComboSelect(ids::kSnList, -1);
  }
}

// Whether the entry's serial number is one to keep unique: a folder of one
// file holds a code common to many modules.
bool ClaimsSerials(CTavrelDlg& dialog) {
  return dialog.recorder != nullptr && dialog.window.ComboCount(ids::kSnList) > 1;
}

// The serial number that selecting the entry would load, read from its file
// without the window: none when the mode's loader would refuse the file,
// since its image then holds no serial number either.
SerialId EntrySerialNumber(const CTavrelDlg& dialog, int index) {
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
  const std::string path = EntryPath(dialog.window, ids::kSnList, dialog.snFolder, index);
  if (!ReadCodeFile(path, image.data(), length, [](const std::string&) {})) return {};
  const bool loads = dialog.fixed384 ? length == 384
                                     : IsCodeFileLength(length, dialog.moduleType) &&
                                           DecodeFields(image.data(), dialog.moduleType).fault ==
                                               ChecksumFault::None;
  return loads ? ImageSerial(image.data()) : SerialId();
}

// The length of the entry's file when the mode's loader refuses it for
// that length alone, a file cut short or too long: such a file is passed
// over like a serial number written before, never written.
std::optional<int> EntryBadLength(const CTavrelDlg& dialog, int index) {
  const std::string path = EntryPath(dialog.window, ids::kSnList, dialog.snFolder, index);
  if (!dialog.fixed384) return BadCodeFileLength(path, dialog.moduleType);
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
  if (!ReadCodeFileBytes(path, image.data(), length) || length == 384) return std::nullopt;
  return length;
}

// Passes over every entry from the selected one on whose serial number is
// written or held elsewhere, or whose file is no code image by its length,
// asking the record once for all of them: only
// the entry it stops at is loaded, so a folder written but for its last
// files costs one load, not one per file. When the record cannot be read
// nothing is passed over here; the claim then tells.
void PassOverTakenEntries(CTavrelDlg& dialog) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  const int count = window.ComboCount(ids::kSnList);
  std::vector<SerialId> serials{ImageSerial(dialog.codeImage.data())};
  for (int index = selected + 1; index < count; ++index) {
    serials.push_back(EntrySerialNumber(dialog, index));
  }
  std::vector<SerialId> asked;
  for (const SerialId& serial : serials) {
    if (!serial.empty()) asked.push_back(serial);
  }
  const std::optional<std::map<std::string, ClaimResult>> taken =
      dialog.recorder->WrittenOrHeld(asked);
  if (!taken) return;
  int stop = selected;
  for (; stop < count; ++stop) {
    const SerialId& serial = serials[static_cast<std::size_t>(stop - selected)];
    if (serial.empty()) {
      if (const std::optional<int> bad = EntryBadLength(dialog, stop)) {
        dialog.skippedSerials.push_back(
            {window.ComboEntryText(ids::kSnList, stop), ClaimResult{}, *bad});
        continue;
      }
    }
    const auto refused = serial.empty() ? taken->end() : taken->find(serial.key);
    if (refused == taken->end()) break;
    dialog.skippedSerials.push_back({serial.text, refused->second});
  }
  if (stop == selected) return;
  window.ComboSelect(ids::kSnList, stop < count ? stop : -1);
  if (stop < count) dialog.SelectSnEntry();
}

// The buffer against the selected entry's file: the text of the status line
// when their serial numbers differ, else empty. Compared by their raw keys,
// as the claim and the row name them.
std::string BufferAgainstEntry(CTavrelDlg& dialog) {
  const MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  const SerialId buffer = ImageSerial(dialog.codeImage.data());
  const SerialId entry = EntrySerialNumber(dialog, selected);
  if (buffer.key == entry.key) return {};
  const std::string entryText =
      entry.text.empty() ? window.ComboEntryText(ids::kSnList, selected) : entry.text;
  return SerialMismatchText(buffer.text, entryText);
}

}  // namespace

std::string SerialMismatchText(const std::string& buffer, const std::string& entry) {
  return "SN不一致: 缓冲区 " + buffer + ", SN列表 " + entry + ", 未写码";
}

std::string ClaimGoneText(const std::string& taker) {
  if (taker.empty()) return "SN占用已被释放, 未写码";
  return "SN已被其他工位接管 (" + taker + "), 未写码";
}

std::string ClaimLostMidWriteText(const ClaimResult& taken) {
  if (taken.bench.empty()) return "SN占用已被释放, 未写完";
  if (taken.outcome == ClaimOutcome::AlreadyWritten) {
    return "SN已被其他工位写入 (" + taken.bench + "), 未写完";
  }
  return "SN已被其他工位接管 (" + taken.bench + "), 未写完";
}

std::string InDoubtClaimsText(const std::vector<ClaimEntry>& claims, const std::string& bench) {
  std::vector<const ClaimEntry*> own;
  for (const ClaimEntry& claim : claims) {
    if (claim.inDoubt && claim.bench == bench) own.push_back(&claim);
  }
  if (own.empty()) return {};
  const ClaimEntry& front = *own.front();
  const std::string first = SerialName(front.serial);
  const std::string named =
      own.size() == 1 ? first : first + " 等 " + std::to_string(own.size()) + " 个";
  // Who held it: a claim of this bench's name made in another boot may be a
  // cloned PC's, whose module this bench never saw.
  std::string holder = front.bench + " pid " + ProgramPid(front.program);
  if (!front.thisBoot) holder += ", 非本机本次开机的程序";
  // The serial number first and the command last: a status line too
  // narrow for the whole text is shortened in its middle.
  return "SN待确认: " + named + " (写码中断, " + holder +
         "); 确认后释放: tavrel-cli record --release " + first;
}

std::string InDoubtClaimsNotice(ProductionRecorder& recorder, const std::string& bench) {
  const std::optional<std::vector<ClaimEntry>> claims = recorder.Claims();
  return claims ? InDoubtClaimsText(*claims, bench) : std::string();
}

ModuleClaim ClaimSerialForModule(CTavrelDlg& dialog, bool writesImage) {
  dialog.skippedSerials.clear();
  if (!writesImage) return {};
  bool askedAhead = false;
  for (;;) {
    if (dialog.SnFolderUsedUp()) return {ClaimVerdict::FolderUsedUp, ""};
    if (!ClaimsSerials(dialog)) return {};
    if (!askedAhead) {
      // Once, before anything is passed over: the entry the operator chose
      // is never skipped for a serial number the buffer holds instead.
      if (std::string mismatch = BufferAgainstEntry(dialog); !mismatch.empty()) {
        return {ClaimVerdict::SerialMismatch, "", std::move(mismatch)};
      }
      askedAhead = true;
      PassOverTakenEntries(dialog);
      continue;
    }
    const SerialId serial = ImageSerial(dialog.codeImage.data());
    if (serial.empty()) return {};
    const ClaimResult claim = dialog.recorder->Claim(serial);
    switch (claim.outcome) {
      case ClaimOutcome::Claimed:
        return {ClaimVerdict::Write, serial.key};
      case ClaimOutcome::Unavailable:
        // Without claims nothing keeps the serial numbers unique, unless the
        // installation has chosen to go on regardless.
        return {dialog.config.writeWithoutRecord ? ClaimVerdict::WriteUnclaimed
                                                 : ClaimVerdict::RecordAway,
                ""};
      case ClaimOutcome::AlreadyWritten:
      case ClaimOutcome::HeldByAnotherBench:
      case ClaimOutcome::InDoubt:
        // Taken since the record was asked: another bench is ahead on the
        // same files, and the ones after it may have gone the same way.
        dialog.skippedSerials.push_back({serial.text, claim});
        PassOverSnEntry(dialog);
        askedAhead = false;
        break;
    }
  }
}

void SettleClaim(CTavrelDlg& dialog, const ModuleClaim& claim, bool rowKept) {
  // A row ends the claim in its own transaction. Without one, a claim whose
  // writing began stays for the operator to decide: the module may hold
  // the image.
  if (rowKept || dialog.claimWritingBegan || claim.serialKey.empty() ||
      dialog.recorder == nullptr) {
    return;
  }
  // When the record is away the claim stays; this program claims the same
  // entry again at its next module, and others take it after the take-over
  // time.
  dialog.recorder->Release(claim.serialKey);
}

bool CTavrelDlg::BeginImageWriting() {
  if (recorder == nullptr || claimKey.empty()) return true;
  const ClaimResult begun = recorder->BeginWriting(claimKey);
  lastHeartbeatMs = clock.NowMs();
  switch (begun.outcome) {
    case ClaimOutcome::Claimed:
      claimWritingBegan = true;
      return true;
    case ClaimOutcome::Unavailable:
      lastFailure = FailureCause::RecordUnavailable;
      ShowStatus(RecordAwayText(recorder->Problem()));
      return false;
    case ClaimOutcome::AlreadyWritten:
    case ClaimOutcome::HeldByAnotherBench:
    case ClaimOutcome::InDoubt:
      lastFailure = FailureCause::ClaimLost;
      ShowStatus(begun.outcome == ClaimOutcome::AlreadyWritten
                     ? "SN已被其他工位写入 (" + begun.bench + "), 未写码"
                     : ClaimGoneText(begun.bench));
      return false;
  }
  return false;
}

bool CTavrelDlg::ConfirmClaimBeforeStep() {
  if (recorder == nullptr || claimKey.empty() || !claimWritingBegan) return true;
  const ClaimResult confirmed = recorder->BeginWriting(claimKey);
  switch (confirmed.outcome) {
    case ClaimOutcome::Claimed:
      lastHeartbeatMs = clock.NowMs();
      return true;
    case ClaimOutcome::Unavailable:
      return true;
    case ClaimOutcome::AlreadyWritten:
    case ClaimOutcome::HeldByAnotherBench:
    case ClaimOutcome::InDoubt:
      break;
  }
  lastFailure = FailureCause::ClaimLost;
  ShowStatus(ClaimLostMidWriteText(confirmed));
  return false;
}

void CTavrelDlg::KeepClaimsDuringJob() {
  // Renewed often enough that no other bench takes the claim for left
  // behind, seldom enough that a line of benches does not load the record.
  constexpr std::int64_t kHeartbeatMs = 30'000;
  if (recorder == nullptr || claimKey.empty()) return;
  const std::int64_t now = clock.NowMs();
  if (now - lastHeartbeatMs < kHeartbeatMs) return;
  lastHeartbeatMs = now;
  recorder->KeepClaims();
}

}  // namespace tavrel
