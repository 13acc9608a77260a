#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// A serial number as the record keys it: the field's raw bytes, so that two
// images whose bytes differ are two serial numbers even where their shown
// texts agree (16 x FFh and 15 x FFh + 81h both show as replacement
// characters), and the text as the identity boxes show it, for people.
struct SerialId {
  std::string key;   // the raw bytes in lower-case hex, two digits each; empty: no serial number
  std::string text;  // UTF-8, as shown

  bool empty() const { return key.empty(); }
  friend bool operator==(const SerialId&, const SerialId&) = default;
};

// The key of a serial number known only as text (rows of records older than
// the raw keys, an operator's word): the text's bytes padded with blanks to
// the field's 16, as an image that shows it holds them; empty when the text
// is empty or longer than the field.
std::string SerialKeyOfText(const std::string& text);

// How commands and notices name a serial number: its text when that is
// plain printable text, else "key:" and its raw key (bytes that are no
// text, blanks inside), so that the name can be typed and means the
// serial number it shows.
std::string SerialName(const SerialId& serial);

// What a row of a record older than the raw keys, which kept its serial
// number as text alone, leaves taken once the record is brought up. The
// text hides how the field was padded (blanks and NULs show alike) and what
// any byte that is no text was, so the row takes every key it may stand for.
struct EarlierRowKeys {
  // The row's key: the one its code file holds when that file is there and
  // shows the same text, else the blank-padded one; empty when no key can
  // be known.
  std::string key;
  // The further keys the text could have come from (NUL- and FF-padded,
  // the text's own bytes); the record refuses them as it refuses `key`.
  std::vector<std::string> alsoTaken;
  // No key can be known (a byte that is no text, a text longer than the
  // field): every serial number shown as this text is refused until the
  // operator frees its key.
  bool blocksText = false;
};
EarlierRowKeys KeysOfEarlierRow(const std::string& text, const std::string& codeFile);

// The text that identity boxes show for a raw key; empty for a key that is
// no field's hex.
std::string SerialTextOfKey(const std::string& key);

// One module as a write leaves it for the production record: what the code
// image held when the write began.
struct WrittenModule {
  std::string moduleType;
  std::string codeFile;      // the SN list's file, only when the written bytes are that file's
  std::string serialNumber;  // as the identity boxes would show it (UTF-8)
  std::string vendorPn;
  std::string serialKey = {};  // the raw key of serialNumber; empty when the row names none
  // The key this program's claim holds for the write; empty for a write
  // made without a claim (写A0, a folder of one file, no record reachable).
  std::string claimKey = {};
  // The write's time from the record's first question to its row; -1 when
  // not known.
  std::int64_t jobMs = -1;
  // The programming board it was written on (its device path); empty when
  // not known.
  std::string board = {};
};

// The failure text of a passing row that wrote high parts alone, so that the
// row says what it left out.
inline constexpr const char* kHighPartsOnlyNote = "只写高位, 未写码文件";

// One row of the production record.
struct RecordRow {
  std::int64_t id = 0;
  std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string host;  // the bench that wrote the module: its configured name, else its host name
  WrittenModule module;
  bool passed = false;
  std::string failure;  // the failing step's text; empty for a pass
  // Rows of earlier layouts carry none of these: -1 and empty.
  std::string programVersion = {};
  std::string osUser = {};
};

// What asking the record for a serial number came to.
enum class ClaimOutcome {
  Claimed,             // this bench may write it; nobody else will until it is passed or released
  AlreadyWritten,      // the record holds a "pass" row for it
  HeldByAnotherBench,  // claimed by `bench`, not released and not yet old enough to take over
  InDoubt,             // `bench` began writing it and left no row: only an operator's word frees it
  Unavailable,         // the record could not be reached; Problem() says why
};

struct ClaimResult {
  ClaimOutcome outcome = ClaimOutcome::Unavailable;
  // HeldByAnotherBench, InDoubt: the bench holding the claim;
  // AlreadyWritten: the bench of the first "pass" row; Claimed: the bench
  // whose stale claim was taken over, empty when the serial number was free.
  std::string bench;
};

// What became of a row.
enum class RowOutcome {
  Stored,     // in the record
  Spooled,    // the record could not be reached: kept in the spool file, stored when it answers
  ClaimLost,  // a pass under a claim another program took meanwhile: stored as a failure saying so
  Lost,       // neither stored nor spooled; Problem() says why
};

struct RowResult {
  RowOutcome outcome = RowOutcome::Lost;
  std::string takenBy;  // ClaimLost: the bench that holds the serial number now

  // Whether the row is safe: in the record or on its way there.
  bool kept() const { return outcome == RowOutcome::Stored || outcome == RowOutcome::Spooled; }
};

// A claim as the record holds it, for the operator.
struct ClaimEntry {
  SerialId serial;
  std::string bench;
  std::string program;    // the claimant as ThisProgram() names it
  double ageSeconds = 0;  // since it was made or last renewed
  bool writing = false;   // its image writing had begun
  bool inDoubt = false;   // writing began and its program is gone or silent: waits for an operator
  // Its program ran on the machine that asks, in this boot: a claim of the
  // same bench name without it is of an earlier boot or of a cloned PC.
  bool thisBoot = false;
};

// The process id a claimant's name (ClaimEntry::program) holds; "-" when none.
std::string ProgramPid(const std::string& program);

// What an operator's word to free a claim came to.
enum class ReleaseOutcome {
  Released,     // `claim` is freed
  NoClaim,      // nothing holds the serial number
  Ambiguous,    // the text names several claims (`matches`): only a key names one
  HolderAlive,  // `claim`'s program runs, or spoke within the take-over time: not freed
};

struct ReleaseResult {
  ReleaseOutcome outcome = ReleaseOutcome::NoClaim;
  ClaimEntry claim = {};
  std::vector<ClaimEntry> matches = {};
};

// Where written modules are recorded, and where benches that share the
// record claim serial numbers so that no serial number goes into two
// modules. The installation chooses whether there is one; without it the
// commands run exactly as they always do. The record stamps each row with
// the time and the bench's name itself.
//
// A claim belongs to one running program of one bench: a second program on
// the same bench (the window and tavrel-cli) cannot write a serial number the
// first one holds. A claim is freed by the row of its write, by Release()
// before writing began, by ReleaseOwnStaleClaims() once the program that
// held it has surely ended on this machine, and by any bench once it is
// older than the take-over time, but only while its writing has not begun:
// a claim whose module may hold the image and that has no row is in doubt,
// and only ReleaseOnOperatorsWord() frees it.
class ProductionRecorder {
 public:
  virtual ~ProductionRecorder() = default;
  // How many earlier writes of this serial number (raw key) the record
  // holds as passed; nullopt when the record cannot be read.
  virtual std::optional<int> TimesWritten(const std::string& serialKey) = 0;
  // Adds one row. The same transaction frees this program's claim on
  // module.claimKey; a pass under a claim this program no longer holds is
  // stored as a failure that names the taker (ClaimLost). The record keeps
  // one pass row per serial number: an unclaimed pass of a serial number
  // written before is stored as a repeat, a claimed one is ClaimLost. A row
  // that cannot be stored goes to the spool file, synced, before this
  // returns (Spooled); spooled rows are stored first whenever the record
  // answers, by this program or the next one on the bench.
  virtual RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) = 0;
  // Claims a serial number before its image is written, in one transaction.
  // An empty serial number is nothing to keep unique: Claimed, nothing
  // stored. Claiming again what this program holds renews the claim.
  virtual ClaimResult Claim(const SerialId& serial) = 0;
  // Just before the first byte of the image is written: confirms that this
  // program still holds the claim, renews it and marks it as being written,
  // synced, so that from here on no restart and no take-over time frees it
  // without a row. Claimed when it goes ahead; HeldByAnotherBench (the
  // taker) when the claim was taken over; Unavailable.
  virtual ClaimResult BeginWriting(const std::string& serialKey) = 0;
  // Renews every claim of this program (the heartbeat of a running job);
  // false when the record cannot be reached.
  virtual bool KeepClaims() = 0;
  // Of these serial numbers, the ones that Claim() would refuse this program
  // now (written before, held by another program's live claim, in doubt),
  // keyed by their raw key, each with that refusal; one read of the record,
  // however many are asked about. Only Claim() decides. nullopt when the
  // record cannot be read.
  virtual std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) = 0;
  // Frees this program's claim without a row (a write that never began);
  // true also when there was none, false when the record cannot be reached.
  virtual bool Release(const std::string& serialKey) = 0;
  // Stores the spooled rows, then frees the claims of programs of this
  // machine and boot that have ended and had not begun writing. Called once
  // at start; the number freed, nullopt when the record cannot be reached.
  virtual std::optional<int> ReleaseOwnStaleClaims() = 0;
  // Every claim, oldest first; nullopt when the record cannot be read.
  virtual std::optional<std::vector<ClaimEntry>> Claims() = 0;
  // Frees on the operator's word the one claim on this serial number,
  // whatever its state: named by its raw key ("key:" and the hex, or the
  // hex alone), or by its shown text when exactly one claim shows it. A
  // claim whose program is alive (it runs on this machine, or it renewed
  // the claim within the take-over time) is freed only when `confirmed`
  // is its HolderConfirmation(); else HolderAlive. A key that no claim
  // holds is freed from the rows of an earlier layout that blocked its
  // text. nullopt when the record cannot be reached.
  virtual std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string& serial,
                                                              const std::string& confirmed) = 0;
  // Every row, oldest first; nullopt when the record cannot be read.
  virtual std::optional<std::vector<RecordRow>> Rows() = 0;
  // Why the record could not be opened, read or written the last time it
  // was used; empty while it works. Never holds a password.
  virtual std::string Problem() const = 0;
};

// The failure text of a pass whose claim another bench took meanwhile.
inline std::string ClaimLostText(const std::string& taker) {
  if (taker.empty()) return "SN占用已被释放, 未记为通过";
  return "SN已被其他工位接管 (" + taker + "), 未记为通过";
}

// The serial number of a code image as its row and its claim name it: the
// identity boxes' text of its serial-number field.
std::string ImageSerialNumber(const std::uint8_t* image);
// The same with its raw key.
SerialId ImageSerial(const std::uint8_t* image);

// The status texts of the record, in the window's language.
std::string RepeatedSerialText(const std::string& serialNumber, int times);
std::string RecordProblemText(const std::string& problem);

// A serial number the automatic mode passed over, and why: written before,
// or held by the bench the claim names.
struct SkippedSerial {
  std::string serialNumber;
  ClaimResult claim;
  // The entry's file holds this many bytes, no code image's length, and
  // was passed over unread; `serialNumber` is then the entry's name.
  std::optional<int> badLength = std::nullopt;
};

// The serial numbers passed over on the way to a module's, in one line: each
// with its reason and bench while they are few ("跳过 SN1: 已写入 (bench 2)"),
// else their count by reason and the first of them.
std::string SkippedSerialsText(const std::vector<SkippedSerial>& skipped);

// The automatic mode writes nothing while no serial number can be claimed.
inline std::string RecordAwayText(const std::string& problem) {
  return "生产记录不可用, 暂停写码: " + problem;
}

// A write that went ahead without a claim (write_without_record = yes).
inline std::string UnclaimedWriteText() {
  return "未经生产记录写码, SN未占用";
}

}  // namespace tavrel
