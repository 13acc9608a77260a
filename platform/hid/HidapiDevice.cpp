#include "platform/hid/HidapiDevice.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// More reports than this cannot be queued: hidraw keeps a short queue.
constexpr int kMaxQueuedReports = 64;

bool ReadString(HidapiCalls& calls, hid_device* device, std::size_t maxBytes,
                int (HidapiCalls::*get)(hid_device*, wchar_t*, std::size_t)) {
  // The limits count bytes of UTF-16 as Windows does; hidapi counts wchar_t.
  const std::size_t characters = maxBytes / sizeof(char16_t);
  if (characters == 0) return false;
  std::vector<wchar_t> text(characters, L'\0');
  return (calls.*get)(device, text.data(), text.size()) == 0;
}

int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

}  // namespace

// One write on a worker thread. The worker and the device share the job;
// whichever of them lets go last frees it.
struct HidapiDevice::WriteJob {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int result = -1;
};

HidapiDevice::HidapiDevice(HidapiCalls& calls, HidapiTiming timing, LockFileOf lockFileOf)
    : calls_(calls),
      timing_(timing),
      lockFileOf_(lockFileOf ? std::move(lockFileOf)
                             : [](const std::string& devicePath) { return devicePath; }),
      initialised_(calls.Init() == 0) {}

// Devices with a write still running are only let go of here; their workers
// close them when the writes end.
HidapiDevice::~HidapiDevice() = default;

HidapiDevice::OpenDevice* HidapiDevice::Find(HidHandle handle) {
  const auto found = devices_.find(handle);
  return found == devices_.end() ? nullptr : found->second.get();
}

std::optional<std::vector<std::string>> HidapiDevice::Enumerate() {
  if (!initialised_) return std::nullopt;
  // hidapi answers "none" and "could not list" alike with an empty list;
  // either way there is no board to be found.
  hid_device_info* list = calls_.Enumerate();
  std::vector<std::string> paths;
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path != nullptr) paths.emplace_back(info->path);
  }
  calls_.FreeEnumeration(list);
  return paths;
}

HidHandle HidapiDevice::Open(const std::string& path) {
  if (!initialised_) return kNoDevice;
  // hidraw has no exclusive open: Claim keeps other programs off the board.
  hid_device* device = calls_.OpenPath(path.c_str());
  if (device == nullptr) return kNoDevice;
  auto open = std::make_unique<OpenDevice>();
  HidapiCalls& calls = calls_;
  open->device.reset(device, [&calls](hid_device* closing) { calls.Close(closing); });
  open->path = path;
  const HidHandle handle = nextHandle_++;
  devices_.emplace(handle, std::move(open));
  return handle;
}

std::optional<HidAttributes> HidapiDevice::Attributes(HidHandle handle) {
  OpenDevice* open = Find(handle);
  if (open == nullptr) return std::nullopt;
  const hid_device_info* info = calls_.DeviceInfo(open->device.get());
  if (info == nullptr) return std::nullopt;
  return HidAttributes{info->vendor_id, info->product_id};
}

bool HidapiDevice::Capabilities(HidHandle handle) {
  OpenDevice* open = Find(handle);
  return open != nullptr && calls_.HasReportDescriptor(open->path);
}

bool HidapiDevice::ProductString(HidHandle handle, std::size_t maxBytes) {
  OpenDevice* open = Find(handle);
  return open != nullptr &&
         ReadString(calls_, open->device.get(), maxBytes, &HidapiCalls::ProductString);
}

bool HidapiDevice::ManufacturerString(HidHandle handle, std::size_t maxBytes) {
  OpenDevice* open = Find(handle);
  return open != nullptr &&
         ReadString(calls_, open->device.get(), maxBytes, &HidapiCalls::ManufacturerString);
}

bool HidapiDevice::Claim(HidHandle handle, BoardHolder& holder) {
  const OpenDevice* open = Find(handle);
  if (open == nullptr) return false;
  const std::string file = lockFileOf_(open->path);
  if (claim_.Covers(file)) return true;
  BoardLock lock;
  std::string problem;
  switch (lock.Take(file, false, holder, problem)) {
    case BoardLock::Outcome::Taken:
      // The board claimed before is no longer this program's to use.
      claim_ = std::move(lock);
      return true;
    case BoardLock::Outcome::Held:
      return false;
    case BoardLock::Outcome::Unusable:
      break;
  }
  // The node that was just opened cannot be locked: a lock that cannot be
  // had must not keep the bench from working.
  std::cerr << "tavrel: board lock: " << problem << "; working without it\n";
  return true;
}

bool HidapiDevice::WriterIdle(OpenDevice& open) {
  if (!open.pendingWrite) return true;
  std::lock_guard lock(open.pendingWrite->mutex);
  if (!open.pendingWrite->done) return false;
  open.pendingWrite.reset();
  return true;
}

bool HidapiDevice::Settle(OpenDevice& open) {
  hid_device* device = open.device.get();
  Report scratch{};
  if (!open.unsettled) {
    // Whatever is queued now came before this request and answers none of
    // it.
    for (int i = 0; i < kMaxQueuedReports; ++i) {
      if (calls_.ReadTimeout(device, scratch.data(), scratch.size(), 0) <= 0) break;
    }
    return true;
  }
  // After a transfer gave up, the board may still answer the request that
  // was given up. Its replies carry no sequence number, so the next exchange
  // starts only once the board has said nothing for the quiet period. What
  // remains: a reply later than that is still taken for the next request's
  // answer, and the link stays one reply behind until the next time-out.
  const int quietMs = static_cast<int>(timing_.quietPeriod.count());
  const auto giveUp = SteadyClock::now() + timing_.transferBound;
  while (SteadyClock::now() < giveUp) {
    const int received = calls_.ReadTimeout(device, scratch.data(), scratch.size(), quietMs);
    if (received < 0) return false;
    if (received == 0) {
      open.unsettled = false;
      return true;
    }
  }
  return false;
}

TransferStatus HidapiDevice::WriteReport(HidHandle handle, const Report& report) {
  OpenDevice* open = Find(handle);
  if (open == nullptr || !WriterIdle(*open) || !Settle(*open)) return TransferStatus::Failed;

  // Byte 0 already holds the report number, as hidapi wants it.
  auto job = std::make_shared<WriteJob>();
  try {
    std::thread([&calls = calls_, device = open->device, job, copy = report] {
      const int result = calls.Write(device.get(), copy.data(), copy.size());
      std::lock_guard lock(job->mutex);
      job->done = true;
      job->result = result;
      job->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return TransferStatus::Failed;  // no thread to be had
  }

  std::unique_lock lock(job->mutex);
  if (!job->ended.wait_for(lock, timing_.transferBound, [&job] { return job->done; })) {
    lock.unlock();
    open->pendingWrite = std::move(job);
    open->unsettled = true;
    return TransferStatus::TimedOut;
  }
  return job->result == static_cast<int>(kReportSize) ? TransferStatus::Done
                                                      : TransferStatus::Failed;
}

TransferStatus HidapiDevice::ReadReport(HidHandle handle, Report& report) {
  OpenDevice* open = Find(handle);
  if (open == nullptr || !WriterIdle(*open)) return TransferStatus::Failed;
  const auto deadline = SteadyClock::now() + timing_.transferBound;
  for (;;) {
    open->inbox.fill(0);
    const int received = calls_.ReadTimeout(open->device.get(), open->inbox.data(),
                                            open->inbox.size(), MillisecondsUntil(deadline));
    if (received == static_cast<int>(kReportSize)) {
      // The board's input reports carry their report number in byte 0, as
      // the output reports do, so the report is handed over as received.
      report = open->inbox;
      return TransferStatus::Done;
    }
    if (received < 0) {
      open->unsettled = true;
      return TransferStatus::Failed;
    }
    // A short report answers nothing: wait on for a whole one.
    if (received == 0 || SteadyClock::now() >= deadline) {
      open->unsettled = true;
      return TransferStatus::TimedOut;
    }
  }
}

void HidapiDevice::Close(HidHandle handle) {
  // A write still running keeps its share of the device and closes it when
  // it ends; the caller does not wait for it.
  devices_.erase(handle);
}

}  // namespace tavrel
