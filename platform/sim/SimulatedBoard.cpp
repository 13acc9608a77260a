/*
 * Plays a USB board with a module socket, so that programs can run without hardware. A caller
 * opens a device, sends a request with WriteReport and fetches the answer with ReadReport; the
 * module acts during the write, and the reply waits in the open handle. Fault rules are matched
 * against each board request and can alter the reply, the transfer status, the module or the plug
 * state. A handle stays usable only until its device is unplugged. Time passes through the shared
 * clock, and each transfer is logged with its outcome.
 */
#include "platform/sim/SimulatedBoard.h"

#include <algorithm>
#include <array>
#include <utility>

#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"

namespace tavrel::sim {

namespace {

constexpr std::uint8_t kReportNumber = 0x02;
constexpr std::uint8_t kWriteCommand = 0xE5;
constexpr std::uint8_t kReadCommand = 0xD5;
// Together with the five bytes before the data, a full frame is 64 bytes long.
constexpr int kMaxFrameData = 59;
constexpr std::size_t kDataStart = 5;

// A field that the rule leaves empty matches anything, so a rule with no field set fits every
// request. Bytes 1, 3 and 4 of a request are the command, the device and the offset.
bool Matches(const FaultRule& rule, const Report& request, int requestNumber) {
  return (!rule.atRequest || *rule.atRequest == requestNumber) &&
         (!rule.command || *rule.command == request[1]) &&
         (!rule.device || *rule.device == request[3]) &&
         (!rule.offset || *rule.offset == request[4]);
}

// Another value in every byte of [first, end) of a half page; applied twice,
// the bytes are back.
void Flip(HalfPage& half, int first, int end) {
  for (int i = first; i < end; ++i) half[static_cast<std::size_t>(i)] ^= 0x01;
}

// Part number, serial number and date code, and the vendor-specific area,
// as offsets of the identity block (the SFP and paged layout).
void FlipIdentityBlock(HalfPage& block) {
  // The checksums are recomputed last, after all bytes have changed. Otherwise the block would
  // look damaged instead of looking like that of another module.
  Flip(block, kVendorPnField.offset, kVendorPnField.offset + kVendorPnField.width);
  Flip(block, kSerialNumberField.offset, kDateCodeField.offset + kDateCodeField.width);
  Flip(block, 96, 128);
  RecomputeChecksums(block.data());
}

}  // namespace

// Returns a changed copy: the same family and settings, but another identity. Which half holds the
// identity block depends on the family. Since Flip undoes itself, the sibling of a sibling has the
// first identity again.
SimulatedModule SiblingOf(const SimulatedModule& module) {
  constexpr std::uint8_t kA0 = 0xA0;
  constexpr int kHalf = static_cast<int>(kHalfSize);
  SimulatedModule sibling = module;
  switch (sibling.family()) {
    case ModuleFamily::Sfp:
      FlipIdentityBlock(sibling.Lower(kA0));
      break;
    case ModuleFamily::Xfp:
      FlipIdentityBlock(sibling.Upper(kA0, 1));
      break;
    case ModuleFamily::Qsfp:
      FlipIdentityBlock(sibling.Upper(kA0, 0));
      break;
    case ModuleFamily::QsfpDd:
    case ModuleFamily::Osfp: {
      HalfPage& page00 = sibling.Upper(kA0, 0);
      // The part number's bytes behind the page's first 32.
      Flip(page00, 32, kCmisVendorPnField.offset + kCmisVendorPnField.width - kHalf);
      // The CMIS field offsets count from the start of the 256-byte image, while page00 starts at
      // byte 128, hence the subtraction of kHalf.
      Flip(page00, kCmisSerialNumberField.offset - kHalf,
           kCmisDateCodeField.offset + kCmisDateCodeField.width - kHalf);
      Flip(page00, 96, 128);
      // The checksum function wants lower half and page 00 in one piece, so both are copied into
      // an image and only the checksum byte is taken back.
      std::array<std::uint8_t, 2 * kHalfSize> image{};
      std::ranges::copy(sibling.Lower(kA0), image.begin());
      std::ranges::copy(page00, image.begin() + kHalf);
      RecomputeCmisChecksum(image.data());
      page00[kCmisChecksumOffset - kHalf] = image[kCmisChecksumOffset];
      break;
    }
  }
  return sibling;
}

SimulatedBoard::SimulatedBoard(Clock& clock) : clock_(clock) {
  AddDevice(SimulatedDevice{.path = kSimulatedBoardPath});
}

SimulatedDevice& SimulatedBoard::AddDevice(SimulatedDevice device) {
  devices_.push_back(std::move(device));
  return devices_.back();
}

// Returns null for an unknown path. If two devices share a path, the first one added is found.
SimulatedDevice* SimulatedBoard::Find(const std::string& path) {
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const SimulatedDevice& d) { return d.path == path; });
  return found == devices_.end() ? nullptr : &*found;
}

// The path must belong to a device that was added, as the result of Find is dereferenced
// unchecked.
SimulatedDevice& SimulatedBoard::Device(const std::string& path) {
  return *Find(path);
}

void SimulatedBoard::Unplug() {
  for (SimulatedDevice& device : devices_) {
    if (!device.isBoard || !device.plugged) continue;
    device.plugged = false;
    // Counting the unplugging makes handles opened before it stay dead even after PlugIn. Devices
    // that are already out are skipped and not counted twice.
    ++plugGenerations_[device.path];
  }
}

void SimulatedBoard::PlugIn() {
  for (SimulatedDevice& device : devices_) {
    if (device.isBoard) device.plugged = true;
  }
}

// Insertion powers the module up and starts its readiness time at the present moment. A module
// still in the socket is replaced without going to `pulled_`, so callers that want to keep it pull
// it first, as the swap faults do.
void SimulatedBoard::InsertModule(SimulatedModule module) {
  module_ = std::move(module);
  module_->PowerUp();
  module_->StartPowerUpClock(clock_.NowMs());
}

void SimulatedBoard::PullModule() {
  if (module_) pulled_ = std::move(module_);
  // Needed because an optional that was moved from still holds a value; without the reset the
  // socket would seem occupied.
  module_.reset();
}

// There must be a module in the socket.
SimulatedModule& SimulatedBoard::module() {
  return *module_;
}

const SimulatedModule& SimulatedBoard::module() const {
  return *module_;
}

void SimulatedBoard::InjectFault(const FaultRule& rule) {
  faults_.push_back(rule);
}

// Just the writes that completed, in order; failed and timed-out ones stay in the log but are left
// out here.
std::vector<Report> SimulatedBoard::requests() const {
  std::vector<Report> frames;
  for (const TransferRecord& transfer : transfers_) {
    if (transfer.direction == TransferRecord::Direction::Write &&
        transfer.status == TransferStatus::Done) {
      frames.push_back(transfer.report);
    }
  }
  return frames;
}

std::string SimulatedBoard::PathOf(HidHandle handle) const {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? std::string{} : found->second.path;
}

// The request count is left alone, so a rule's `atRequest` goes on counting across a clearing.
void SimulatedBoard::ClearRecords() {
  transfers_.clear();
  deviceCalls_ = 0;
}

// The open record behind a handle, or null when it was closed, its device is out, or the device
// was unplugged since the open. The last case shows as a generation that no longer matches.
SimulatedBoard::OpenHandle* SimulatedBoard::Live(HidHandle handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  const SimulatedDevice* device = Find(found->second.path);
  if (device == nullptr || !device->plugged) return nullptr;
  if (found->second.plugGeneration != plugGenerations_[found->second.path]) return nullptr;
  return &found->second;
}

// A failed enumeration gives nullopt, which differs from an empty list, where nothing is plugged
// in. The call is counted either way.
std::optional<std::vector<std::string>> SimulatedBoard::Enumerate() {
  ++deviceCalls_;
  if (enumerationFails_) return std::nullopt;
  std::vector<std::string> paths;
  for (const SimulatedDevice& device : devices_) {
    if (device.plugged) paths.push_back(device.path);
  }
  return paths;
}

HidHandle SimulatedBoard::Open(const std::string& path) {
  ++deviceCalls_;
  const SimulatedDevice* device = Find(path);
  if (device == nullptr || !device->plugged || !device->opens) return kNoDevice;
  // Opened without sharing: a second open of a live device is refused.
  for (const auto& [handle, open] : handles_) {
    // Handles left over from before an unplugging are not live and do not block a new open.
    if (open.path == path && Live(handle) != nullptr) return kNoDevice;
  }
  // Readiness. The socket is powered once a program opens the
  // board: a module already in it starts up then.
  if (module_ && std::none_of(handles_.begin(), handles_.end(),
                              [this](const auto& entry) { return Live(entry.first) != nullptr; })) {
    module_->StartPowerUpClock(clock_.NowMs());
  }
  const HidHandle handle = nextHandle_++;
  // Keeps the plug generation of this moment, which Live compares later. No reply is waiting yet.
  handles_[handle] = OpenHandle{path, plugGenerations_[path], std::nullopt};
  return handle;
}

std::optional<HidAttributes> SimulatedBoard::Attributes(HidHandle handle) {
  ++deviceCalls_;
  const OpenHandle* open = Live(handle);
  // Live has already found the device under this path, so Find does not return null here.
  if (open == nullptr || !Find(open->path)->answersAttributes) return std::nullopt;
  return Find(open->path)->attributes;
}

bool SimulatedBoard::Capabilities(HidHandle handle) {
  ++deviceCalls_;
  const OpenHandle* open = Live(handle);
  return open != nullptr && Find(open->path)->answersCapabilities;
}

bool SimulatedBoard::ProductString(HidHandle handle, std::size_t maxBytes) {
  ++deviceCalls_;
  const OpenHandle* open = Live(handle);
  // A buffer of zero bytes gets no string, even from a device that would answer.
  return open != nullptr && maxBytes > 0 && Find(open->path)->answersProductString;
}

bool SimulatedBoard::ManufacturerString(HidHandle handle, std::size_t maxBytes) {
  ++deviceCalls_;
  const OpenHandle* open = Live(handle);
  return open != nullptr && maxBytes > 0 && Find(open->path)->answersManufacturerString;
}

void SimulatedBoard::Close(HidHandle handle) {
  ++deviceCalls_;
  handles_.erase(handle);
}

// Logs one transfer and hands the status back, so that each exit of WriteReport and ReadReport can
// log and return in one statement.
TransferStatus SimulatedBoard::Record(TransferRecord::Direction direction, const std::string& path,
                                      const Report& report, TransferStatus status) {
  transfers_.push_back(TransferRecord{direction, path, report, status});
  return status;
}

void SimulatedBoard::TakeTransferTime() {
  if (transferLatencyMs_ > 0) clock_.SleepMs(transferLatencyMs_);
}

// The first rule in order of injection that matches and is not used up wins; later ones wait for
// another request. A positive `times` counts down to zero, where the rule is spent, and a negative
// one never runs out.
std::optional<FaultRule> SimulatedBoard::TakeFault(const Report& request) {
  for (FaultRule& rule : faults_) {
    if (rule.times == 0 || !Matches(rule, request, requestCount_)) continue;
    if (rule.times > 0) --rule.times;
    return rule;
  }
  return std::nullopt;
}

// Carries out the request and leaves its reply for ReadReport. Done means only that the request
// was sent: the reply may still be missing, late or altered by a fault.
TransferStatus SimulatedBoard::WriteReport(HidHandle handle, const Report& report) {
  ++deviceCalls_;
  const auto write = TransferRecord::Direction::Write;
  OpenHandle* open = Live(handle);
  if (open == nullptr) return Record(write, PathOf(handle), report, TransferStatus::Failed);
  if (!Find(open->path)->isBoard) return Record(write, open->path, report, TransferStatus::Failed);

  ++requestCount_;
  // A new request discards a reply that nobody fetched, so the next read cannot pick it up by
  // mistake.
  open->pendingReply.reset();
  std::optional<FaultRule> fault = TakeFault(report);
  // These two change the board or the socket; the request then goes on as
  // if nothing had happened.
  if (fault && ChangesBoardOrSocket(*fault)) fault = std::nullopt;
  const bool failsAtOnce =
      fault && (fault->kind == FaultKind::WriteTimesOut || fault->kind == FaultKind::WriteFails ||
                fault->kind == FaultKind::UnplugBeforeRequest);
  // The request reaches the module only when its transfer is over.
  if (!failsAtOnce) TakeTransferTime();
  if (!fault) {
    open->pendingReply = Answer(report, true);
    HandOverLate(*open);
    return Record(write, open->path, report, TransferStatus::Done);
  }
  switch (fault->kind) {
    case FaultKind::WriteTimesOut:
      // Waits the full timeout in place of the normal transfer time. The request never reaches
      // Answer, so the memory is unchanged.
      clock_.SleepMs(kTransferTimeoutMs);
      return Record(write, open->path, report, TransferStatus::TimedOut);
    case FaultKind::WriteFails:
      return Record(write, open->path, report, TransferStatus::Failed);
    case FaultKind::NoReply:
      break;
    case FaultKind::BadStatus: {
      // A write is not carried out, and the two status bytes are then replaced by those of the
      // rule.
      Report reply = Answer(report, false);
      reply[2] = fault->badStatus2;
      reply[3] = fault->badStatus3;
      open->pendingReply = reply;
      break;
    }
    case FaultKind::WriteNotTaken:
      // The reply reports success for a write to A0 or A2 although the memory keeps its old
      // content; a read is answered as usual.
      open->pendingReply = Answer(report, false);
      break;
    case FaultKind::ShortReply:
      // The module does act on the request, but the reply is dropped, so the following read times
      // out.
      Answer(report, true);
      break;
    case FaultKind::ModulePulled:
      // Pulled before the answer is made, so the board replies for an empty socket: status 1/0.
      PullModule();
      open->pendingReply = Answer(report, true);
      break;
    case FaultKind::UnplugBeforeRequest:
      Unplug();
      return Record(write, open->path, report, TransferStatus::Failed);
    case FaultKind::UnplugBeforeReply:
      Answer(report, true);
      // The write has already taken effect and counts as Done; it is the following read that
      // fails, because the handle is dead by then.
      Unplug();
      break;
    case FaultKind::StaleReply: {
      const Report own = Answer(report, true);
      // A board that never replied before has nothing stale to give.
      open->pendingReply = lastReply_;
      lastReply_ = own;
      // Returns without HandOverLate, which would store the stale reply as the latest and lose the
      // module's own one saved above.
      return Record(write, open->path, report, TransferStatus::Done);
    }
    case FaultKind::OtherAddress: {
      // Only reads are answered from elsewhere; a write goes where it was sent.
      Report other = report;
      if (report[1] == kReadCommand) {
        // The sum wraps within one byte: offset F8 shifted by 10 hex reads from 08.
        other[4] = static_cast<std::uint8_t>(report[4] + fault->otherOffsetShift);
      }
      Report reply = Answer(other, true);
      // The reply names the offset that was asked for, so only the data gives the fault away.
      reply[4] = report[4];
      open->pendingReply = reply;
      break;
    }
    case FaultKind::BitFlip: {
      Report reply = Answer(report, true);
      // Data index 0 is byte 5 of the reply. An index past the end of the report changes nothing.
      const std::size_t at = kDataStart + static_cast<std::size_t>(fault->dataIndex);
      if (at < reply.size()) reply[at] ^= fault->flipMask;
      open->pendingReply = reply;
      break;
    }
    case FaultKind::RepliesOneBehind:
    case FaultKind::ModuleSwapped:
    case FaultKind::SwappedForSibling:
    case FaultKind::ModuleReseated:
      break;
  }
  HandOverLate(*open);
  return Record(write, open->path, report, TransferStatus::Done);
}

// Applies the faults that alter the board or the socket and returns true for them; WriteReport
// then treats the request as faultless. Other kinds return false and change nothing here.
bool SimulatedBoard::ChangesBoardOrSocket(const FaultRule& rule) {
  if (rule.kind == FaultKind::RepliesOneBehind) {
    lagging_ = true;
    return true;
  }
  if (rule.kind == FaultKind::ModuleSwapped) {
    PullModule();
    InsertModule(rule.replacement());
    return true;
  }
  if (rule.kind == FaultKind::SwappedForSibling) {
    if (!module_) return true;
    // The sibling has to be made before PullModule empties the socket. With no module in it, the
    // fault is used up without effect.
    SimulatedModule sibling = SiblingOf(*module_);
    PullModule();
    InsertModule(std::move(sibling));
    return true;
  }
  if (rule.kind == FaultKind::ModuleReseated) {
    // The same module starts again in place, without passing through `pulled_`.
    if (module_) module_->PowerUp();
    if (module_) module_->StartPowerUpClock(clock_.NowMs());
    return true;
  }
  return false;
}

// While lagging, each reply is exchanged for the one before it: after A, the requests that would
// yield B and C get A and B. Without an earlier reply the own one goes out. The latest reply is
// stored even when not lagging, which gives StaleReply something to return.
void SimulatedBoard::HandOverLate(OpenHandle& open) {
  if (!open.pendingReply) return;
  const Report reply = *open.pendingReply;
  if (lagging_ && lastReply_) open.pendingReply = lastReply_;
  lastReply_ = reply;
}

TransferStatus SimulatedBoard::ReadReport(HidHandle handle, Report& report) {
  ++deviceCalls_;
  const auto read = TransferRecord::Direction::Read;
  OpenHandle* open = Live(handle);
  if (open == nullptr) return Record(read, PathOf(handle), report, TransferStatus::Failed);
  if (!open->pendingReply) {
    // The board only ever speaks when spoken to.
    clock_.SleepMs(kTransferTimeoutMs);
    return Record(read, open->path, report, TransferStatus::TimedOut);
  }
  TakeTransferTime();
  report = *open->pendingReply;
  // A reply can be fetched once; a second read without a new request times out.
  open->pendingReply.reset();
  return Record(read, open->path, report, TransferStatus::Done);
}

// Builds the board's reply: bytes 0, 1 and 4 repeat the request, bytes 2 and 3 are the status, and
// data starts at byte 5. Status 0/0 is a malformed request, 1/0 one that no module acknowledged,
// and 1/1 success. With `memoryTakesWrites` false a write leaves the memory as it was.
Report SimulatedBoard::Answer(const Report& request, bool memoryTakesWrites) {
  Report reply{};
  reply[0] = request[0];
  reply[1] = request[1];
  reply[4] = request[4];
  const std::uint8_t command = request[1];
  const int count = request[2];
  // The count is checked before any data is touched, since it sets the length of the spans over
  // request and reply below.
  const bool wellFormed = request[0] == kReportNumber &&
                          (command == kWriteCommand || command == kReadCommand) && count >= 1 &&
                          count <= kMaxFrameData;
  if (!wellFormed) return reply;  // status 0/0

  const std::uint8_t device = request[3];
  const std::uint8_t offset = request[4];
  bool acknowledged = false;
  if (module_ && command == kWriteCommand) {
    const std::span<const std::uint8_t> data(request.data() + kDataStart, count);
    // A write that does not take is still acknowledged by a present module.
    acknowledged = memoryTakesWrites ? module_->Write(device, offset, data, clock_.NowMs())
                                     : (device == 0xA0 || device == 0xA2);
  } else if (module_) {
    // The module writes its data straight into the reply, behind the five leading bytes.
    acknowledged =
        module_->Read(device, offset, std::span(reply.data() + kDataStart, count), clock_.NowMs());
  }
  reply[2] = 1;
  reply[3] = acknowledged ? 1 : 0;
  return reply;
}

}  // namespace tavrel::sim
