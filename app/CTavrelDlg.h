#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/BoardAccess.h"
#include "app/CHyperLink.h"
#include "app/CSetDlg.h"
#include "app/InstanceLock.h"
#include "app/Settings.h"
#include "app/WindowInterface.h"
#include "ddm/DdmReading.h"
#include "link/Clock.h"
#include "link/ProgrammerLink.h"
#include "memory/IdentityText.h"
#include "operations/FailureCause.h"
#include "operations/ProductionRecord.h"
#include "operations/WritePacing.h"

namespace tavrel {

class WrittenBytes;

inline constexpr std::size_t kCodeImageSize = 512;
inline constexpr std::size_t kHighImageSize = 128;
inline constexpr std::size_t kA2ImageSize = 256;

// What the main dialog is built on: its window, the board's report device,
// the clock of every pause, the single-instance lock and the installation's
// configuration.
struct DialogServices {
  MainWindow& window;
  HidReportDevice& device;
  Clock& clock;
  InstanceLock& instanceLock;
  const AppConfig& config;
  DesktopLauncher* launcher = nullptr;
  // Says why a board that is plugged in cannot be opened; optional.
  BoardAccess* boardAccess = nullptr;
  // The production record, when the installation keeps one.
  ProductionRecorder* recorder = nullptr;
  // What the record had to say when the program started (this bench's
  // writes that broke off and wait for the operator); shown in the status
  // line once the window is open.
  std::string recordNotice = {};
};

// The main dialog: owns all state of the program for the whole run. Its
// commands are defined in the folder of their subsystem (link/, memory/,
// operations/, codefiles/, ddm/, app/).
class CTavrelDlg : public WindowEvents {
 public:
  explicit CTavrelDlg(const DialogServices& services);
  ~CTavrelDlg() override;
  CTavrelDlg(const CTavrelDlg&) = delete;
  CTavrelDlg& operator=(const CTavrelDlg&) = delete;

  // The opening sequence. False when another copy already runs: the caller
  // then ends the process with exit code 1.
  bool OnInitDialog();

  // WindowEvents: route each notification to its command.
  void OnCommand(int controlId) override;
  void OnSelectionChange(int controlId) override;
  void OnTextChange(int controlId) override;
  void OnEditByUser(int controlId) override;
  void OnTimer(int timerId) override;

  // ---- Application shell (app/)
  void ShowStatus(const std::string& text);
  enum class MarkState { Passed, Failed, Cleared };
  void ShowMarks(MarkState state);
  // Data exchange: the module type and the diagnostic texts from their
  // controls, or back into them.
  void UpdateValuesFromControls();
  void UpdateControlsFromValues();
  void MessageBox(const std::string& text);
  void OnSetParameter();
  void OnAbout();

  // ---- Programmer link (link/)
  // For a command the operator clicked: a board that is plugged in but
  // closed to this user is named with its fix, and one that another program
  // holds with that program, each once a run.
  bool ConnectBoard();
  // For the diagnostics, whose failures show nothing.
  bool ConnectBoardSilently();
  bool BusWrite(const std::uint8_t* data, int n, std::uint8_t device, std::uint8_t offset);
  bool BusRead(int n, std::uint8_t device, std::uint8_t offset, std::uint8_t* destination);

  // ---- Module memory (memory/)
  bool DecodeIdentity(const std::uint8_t* block);
  void UpdateChecksums();
  void ShowHexView(const std::uint8_t* buffer, int length);
  // Zeroes the code image and shows it: the grid with `gridLength` bytes and
  // emptied identity boxes, so the screen never shows a module that the
  // image no longer holds. The status line is left as it is.
  void ShowClearedCodeImage(int gridLength);
  void OnIdentityFieldChange(int controlId);
  void OnSerialNumberEdit();

  // ---- Module operations (operations/)
  void OnReadA0();
  void OnReadA2();
  // The only way anything is written into a module: each primitive shows its
  // progress and its first failure in the status line.
  bool EnterPassword();
  bool WriteBlock(const std::uint8_t* data, int length, std::uint8_t device);
  bool WriteTable(const std::uint8_t* data, std::uint8_t page);
  bool VerifyBlock(std::uint8_t device, const std::uint8_t* expected, unsigned length);
  bool VerifyTable(const std::uint8_t* expected, std::uint8_t page);
  void OnWriteA0();
  // Before an image is written: the status text when the serial-number box
  // shows another serial number than the image holds, else empty.
  std::string SerialBoxMismatch();
  void OnModuleTypeSelect();
  void OnWriteAddressSelect();
  void OnWriteOther();
  void OnImportFile();
  // The high-part steps of the automatic job. Inside a job they add what they
  // write to the job's read-back; on their own they read it back themselves.
  bool WriteHighPart(WrittenBytes* jobWrites = nullptr);
  bool ClearHighPart(WrittenBytes* jobWrites = nullptr);
  void OnSaveCode();
  // The two automatic modes: a click starts or stops one, by the caption of
  // its button; each tick of its timer probes for a freshly inserted module
  // and writes it once.
  void OnAutoWriteClick();
  void OnFixed384Click();
  void OnAutomaticTick(int timerId);
  // Reads the module's first bytes (its identifier first) into probedBytes.
  bool ProbeModule();
  // Every file of a folder of several has been written: the automatic modes
  // write no further module until another entry or folder is chosen.
  bool SnFolderUsedUp();
  // A whole job as the modes run it without a record: written, read back,
  // then the lists moved on and the success shown.
  bool RunAutoWriteJob();
  bool RunFixed384Job();
  // The two halves of a job. The first writes and reads back; the second
  // (the lists moved on, the success shown) follows only a write whose row
  // the record keeps, so that no serial number is passed as written that
  // the record could not take.
  bool WriteAutoJob();
  void AfterAutoWriteJob(std::int64_t startedMs);
  bool WriteFixed384Job();
  void AfterFixed384Job(std::int64_t startedMs);
  // Right before a job writes the first byte of the image: the claim it
  // writes under is marked as being written. False, with the status line
  // saying why, when the claim is no longer this program's or the record
  // cannot be reached: nothing may be written then.
  bool BeginImageWriting();
  // The claims' heartbeat during a job, at most every 30 s of the clock.
  void KeepClaimsDuringJob();
  // Before each further step of the image: the claim is still this
  // program's (renewed with it). False, with the status line naming who
  // took it, when it was taken or freed meanwhile: the job stops before
  // its next byte. A record that cannot be reached does not stop it: the
  // claim is marked as being written, and no bench takes it.
  bool ConfirmClaimBeforeStep();
  // The production record around a write: what is about to be written (with
  // the status line's warning when the record holds its serial number as
  // written before), then the row with the result. A write of high parts
  // alone names no code file and no serial number; neither does a row that
  // did not pass; the code file is named only when the image is that file's
  // bytes. Both do nothing without a record. The row's end says whether it
  // is kept (stored, or spooled to be stored when the record answers): a
  // pass whose row is lost or whose claim was taken is no pass, and the
  // status line says why.
  WrittenModule BeginRecordedWrite(bool writesImage);
  bool FinishRecordedWrite(const WrittenModule& module, bool passed, bool writesImage);

  // ---- Code files (codefiles/)
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length);
  void RefreshSnList();
  void OnLoadA0File();
  void SelectSnEntry();
  bool LoadSnFile();
  bool LoadSnFileKeepingIdentity();
  bool LoadSelectedHighPart(const std::string& folder);
  void FillHighPartList(const std::string& folder);
  // The merge and split panel (hidden for the whole run). The tools take
  // their sources from the folder of `a0LowPath` and reuse `snNames` and
  // `snName` for them.
  void ChooseA0LowFile();
  void ChooseA0HighFile();
  void ChooseA2HighFile();
  void MergeCodeFiles();
  void SplitCodeFiles();
  bool LoadMergeSource(const std::string& folder);
  bool LoadSplitSource(const std::string& folder, int& lengthClass, std::string& outputName);

  // ---- Diagnostics monitor (ddm/)
  // Reads the live diagnostics once and shows them all together; a failure
  // shows nothing.
  void DdmRefresh();
  // Starts or stops the one-second refresh (timer 3).
  void OnMonitorToggle();
  // Stops the one-second refresh and puts the start caption back.
  void StopMonitor();

  // ---- State, in the order of the member table.
  MainWindow& window;
  Clock& clock;
  const AppConfig& config;
  DesktopLauncher* launcher;
  BoardAccess* boardAccess;
  // The fix for a closed board has been shown: once a run is enough, and a
  // box per click would only stand between the operator and the window.
  bool boardAdviceShown = false;
  // Which program holds the board has been said: once a run, as above.
  bool boardHolderShown = false;
  ProductionRecorder* recorder;
  // When the write that BeginRecordedWrite() opened began, on the clock.
  std::int64_t recordedWriteStartedMs = 0;
  InstanceLock& instanceLock;
  Settings settings;  // the program-wide Settings record
  // How each write waits for the module's memory: as soon as it takes the
  // next write (fast writing, see WritePacing), or the fixed SaveTime pause.
  // The installation chooses; tavrel-cli --fast turns it on per call.
  bool writeCyclePolling = config.writeCyclePolling;
  // A CMIS image of 384 or 512 bytes holds pages 01h and 02h after page
  // 00h; the automatic job writes them only when asked (tavrel-cli write
  // --cmis-pages), for they hold the module's advertising and thresholds.
  bool writeCmisPages = false;
  // How the writes of the running command wait; each command starts afresh.
  WritePacing writePacing;
  CSetDlg settingsDialog;
  ProgrammerLink link;  // board, activeLink, boardConnected, busLock
  std::array<std::uint8_t, kCodeImageSize> codeImage{};
  std::array<std::uint8_t, kHighImageSize> highImage{};
  std::array<std::uint8_t, kA2ImageSize> a2Image{};
  std::string snName;
  std::string snFolder;
  std::vector<std::string> snNames;
  // The SN list holds one code file given on its own (tavrel-cli write FILE),
  // not a folder's serial numbers: its end is no news to wait over.
  bool snListIsOneFile = false;
  // That file as it was named, whatever its extension (".BIN", ".dat"): the
  // list's entry is its base name only. Empty for a folder.
  std::string snOneFilePath;
  std::vector<std::string> highPartNames;
  std::string highPartFolder;
  std::string highPartName;
  bool armed = false;
  std::uint16_t codeLength = 0;
  bool fixed384 = false;
  // The first bytes of the module, as the automatic modes' last probe read them.
  std::array<std::uint8_t, 8> probedBytes{};
  // Why the last command that read or wrote a module failed.
  FailureCause lastFailure = FailureCause::None;
  // The module's bytes as the last "Read A0" or "Read A2" read them, before
  // the identity boxes rewrote anything; empty when it read nothing.
  std::vector<std::uint8_t> bytesRead;
  // The serial numbers the automatic mode passed over on its way to the
  // last module's, in the SN list's order.
  std::vector<SkippedSerial> skippedSerials;
  // The claim the running job writes under (raw key; empty: none), whether
  // its image writing has begun, and when it was last renewed.
  std::string claimKey;
  bool claimWritingBegan = false;
  std::int64_t lastHeartbeatMs = 0;
  // What the record said of the last row beside its result (a row spooled
  // to be stored later), for the job's last word; empty when nothing.
  std::string rowNote;
  // The record's word at start, from the services.
  std::string recordNotice;
  bool monitorStopped = true;
  std::string moduleType = "SFP";
  // The module bytes behind the texts of the identity boxes.
  IdentityTextBoxes identityTexts;
  std::array<std::string, 14> ddmValues;  // texts of boxes 1054..1058, 1061..1069
  // The numbers behind the last refresh's texts, and why it showed none.
  DdmReading ddmReading;
  CHyperLink hyperLink;
  // The three paths of the merge and split tools, empty when the window opens.
  std::string a0LowPath;
  std::string a0HighPath;
  std::string a2HighPath;
};

// The diagnostic boxes in the order of ddmValues.
inline constexpr std::array<int, 14> kDdmBoxes = {1054, 1055, 1056, 1057, 1058, 1061, 1062,
                                                  1063, 1064, 1065, 1066, 1067, 1068, 1069};

}  // namespace tavrel
