// HidapiDevice against a stand-in for the hidapi library that misbehaves on
// purpose: short reports, late replies, writes that hang in the kernel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/CUSBFunc.h"
#include "platform/hid/HidapiDevice.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Wide margins: the stand-in board answers from threads of its own, and a
// loaded machine (a parallel test run under the sanitizers) delays them by
// tens of milliseconds.
constexpr HidapiTiming kTiming{800ms, 300ms};
// A hung write ends by itself after this, so that a fault fails the test
// instead of hanging it.
constexpr auto kHungWriteLimit = 5s;
const std::string kBoardPath = "/dev/hidraw3";

// What a stand-in board interface is like.
struct BoardModel {
  std::uint16_t vendorId = 0x10C4;
  std::uint16_t productId = 0x8468;
  bool hasDeviceInfo = true;
  bool hasReportDescriptor = true;
  int productStringResult = 0;
  int manufacturerStringResult = 0;
};

// A reply of the board, ready `after` the request that it answers.
struct Answer {
  Bytes bytes;
  Clock::duration after = 0ms;
};

// The whole reply that the board gives to `request`: status good, the
// request's offset byte (4) repeated, so a test sees which request it answers.
Bytes ReplyTo(const Bytes& request) {
  Bytes reply(kReportSize, 0);
  reply[0] = 0x02;
  reply[1] = request[1];
  reply[2] = 1;
  reply[3] = 1;
  reply[4] = request[4];
  return reply;
}

Report Request(std::uint8_t offset) {
  Report request{};
  request[0] = 0x02;
  request[1] = 0xD5;
  request[2] = 32;
  request[3] = 0xA0;
  request[4] = offset;
  return request;
}

Bytes ReplyToRequest(std::uint8_t offset) {
  const Report request = Request(offset);
  return ReplyTo(Bytes(request.begin(), request.end()));
}

class StandInHidapi final : public HidapiCalls {
 public:
  ~StandInHidapi() override {
    // Workers of given-up writes close their devices when the writes end;
    // they must have done so before this object goes.
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kHungWriteLimit, [this] { return closes_.size() == opens_.size(); });
  }

  // ---- Arrangement.
  BoardModel model;
  // The board's answers to each request, by default one whole reply at once.
  std::function<std::vector<Answer>(const Bytes&)> answer = [](const Bytes& request) {
    return std::vector<Answer>{{ReplyTo(request)}};
  };
  // A report that arrives `after` from now, unasked.
  void Send(Bytes bytes, Clock::duration after = 0ms) {
    std::lock_guard lock(mutex_);
    Queue({std::move(bytes), after});
  }
  // The next `count` writes hang in the kernel until released.
  void HangWrites(int count) {
    std::lock_guard lock(mutex_);
    writesToHang_ = count;
    released_ = false;
  }
  void ReleaseWrites() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // ---- Records.
  int WritesStarted() const {
    std::lock_guard lock(mutex_);
    return writesStarted_;
  }
  int WritesRunning() const {
    std::lock_guard lock(mutex_);
    return writesRunning_;
  }
  // Whether the device of the nth open (from 0) has been closed.
  bool Closed(std::size_t open) const {
    std::lock_guard lock(mutex_);
    return std::find(closes_.begin(), closes_.end(), open) != closes_.end();
  }
  bool closedWhileWriting() const {
    std::lock_guard lock(mutex_);
    return closedWhileWriting_;
  }
  std::vector<int> ReadWaits() const {
    std::lock_guard lock(mutex_);
    return readWaits_;
  }
  std::vector<std::size_t> stringLengths;

  // ---- HidapiCalls
  int Init() override { return 0; }
  hid_device_info* Enumerate() override {
    info_ = {};
    info_.path = const_cast<char*>(kBoardPath.c_str());
    return &info_;
  }
  void FreeEnumeration(hid_device_info*) override {}
  hid_device* OpenPath(const char* path) override {
    if (path != kBoardPath) return nullptr;
    std::lock_guard lock(mutex_);
    opens_.push_back(opens_.size());
    return Handle(opens_.back());
  }
  void Close(hid_device* device) override {
    std::lock_guard lock(mutex_);
    const std::size_t open = OpenOf(device);
    if (writingOn_.count(open) != 0 && writingOn_[open] > 0) closedWhileWriting_ = true;
    closes_.push_back(open);
    changed_.notify_all();
  }
  hid_device_info* DeviceInfo(hid_device*) override {
    if (!model.hasDeviceInfo) return nullptr;
    deviceInfo_ = {};
    deviceInfo_.vendor_id = model.vendorId;
    deviceInfo_.product_id = model.productId;
    return &deviceInfo_;
  }
  int ProductString(hid_device*, wchar_t*, std::size_t length) override {
    stringLengths.push_back(length);
    return model.productStringResult;
  }
  int ManufacturerString(hid_device*, wchar_t*, std::size_t length) override {
    stringLengths.push_back(length);
    return model.manufacturerStringResult;
  }
  bool HasReportDescriptor(const std::string& path) override {
    return path == kBoardPath && model.hasReportDescriptor;
  }

  int Write(hid_device* device, const unsigned char* data, std::size_t length) override {
    const Bytes request(data, data + length);
    std::unique_lock lock(mutex_);
    const std::size_t open = OpenOf(device);
    ++writesStarted_;
    ++writesRunning_;
    ++writingOn_[open];
    if (writesToHang_ > 0) {
      --writesToHang_;
      changed_.wait_for(lock, kHungWriteLimit, [this] { return released_; });
    }
    for (Answer& reply : answer(request)) Queue(std::move(reply));
    --writesRunning_;
    --writingOn_[open];
    changed_.notify_all();
    return static_cast<int>(length);
  }

  int ReadTimeout(hid_device*, unsigned char* data, std::size_t length, int milliseconds) override {
    std::unique_lock lock(mutex_);
    readWaits_.push_back(milliseconds);
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto now = Clock::now();
      if (!queue_.empty() && queue_.front().first <= now) {
        const Bytes report = std::move(queue_.front().second);
        queue_.pop_front();
        const std::size_t count = std::min(length, report.size());
        std::copy_n(report.begin(), count, data);
        return static_cast<int>(count);
      }
      if (now >= until) return 0;
      const auto wake = queue_.empty() ? until : std::min(until, queue_.front().first);
      changed_.wait_until(lock, wake);
    }
  }

 private:
  hid_device* Handle(std::size_t open) { return reinterpret_cast<hid_device*>(&opens_[open]); }
  std::size_t OpenOf(hid_device* device) const { return *reinterpret_cast<std::size_t*>(device); }
  void Queue(Answer answer) {
    const auto ready = Clock::now() + answer.after;
    const auto at =
        std::upper_bound(queue_.begin(), queue_.end(), ready,
                         [](auto time, const auto& entry) { return time < entry.first; });
    queue_.insert(at, {ready, std::move(answer.bytes)});
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<Clock::time_point, Bytes>> queue_;  // ordered by arrival
  std::deque<std::size_t> opens_;  // each open's number; its address is the handle
  std::vector<std::size_t> closes_;
  std::map<std::size_t, int> writingOn_;
  int writesToHang_ = 0;
  bool released_ = true;
  int writesStarted_ = 0;
  int writesRunning_ = 0;
  bool closedWhileWriting_ = false;
  std::vector<int> readWaits_;
  hid_device_info info_{};
  hid_device_info deviceInfo_{};
};

class HidapiDeviceTest : public ::testing::Test {
 protected:
  HidHandle OpenBoard() {
    const HidHandle handle = device.Open(kBoardPath);
    EXPECT_NE(handle, kNoDevice);
    return handle;
  }
  // One request and its reply; the reply's offset byte, or nullopt.
  std::optional<std::uint8_t> Exchange(HidHandle handle, std::uint8_t offset) {
    if (device.WriteReport(handle, Request(offset)) != TransferStatus::Done) return std::nullopt;
    Report reply{};
    if (device.ReadReport(handle, reply) != TransferStatus::Done) return std::nullopt;
    return reply[4];
  }

  StandInHidapi library;  // outlives the device and its workers
  HidapiDevice device{library, kTiming};
};

TEST_F(HidapiDeviceTest, IdentifiersCapabilitiesAndStringsAnswerAsTheLibraryDoes) {
  struct Case {
    const char* name;
    BoardModel model;
    bool attributes;
    bool capabilities;
    bool product;
    bool manufacturer;
  };
  const Case cases[] = {
      {"the board", {}, true, true, true, true},
      {"no device information", {.hasDeviceInfo = false}, false, true, true, true},
      {"no report descriptor", {.hasReportDescriptor = false}, true, false, true, true},
      {"product string refused", {.productStringResult = -1}, true, true, false, true},
      {"manufacturer string refused", {.manufacturerStringResult = -1}, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library.model = c.model;
    library.stringLengths.clear();
    EXPECT_EQ(device.Enumerate(), std::vector<std::string>{kBoardPath});
    const HidHandle handle = OpenBoard();

    const std::optional<HidAttributes> attributes = device.Attributes(handle);
    ASSERT_EQ(attributes.has_value(), c.attributes);
    if (attributes) {
      EXPECT_EQ(attributes->vendorId, 0x10C4);
      EXPECT_EQ(attributes->productId, 0x8468);
    }
    EXPECT_EQ(device.Capabilities(handle), c.capabilities);
    EXPECT_EQ(device.ProductString(handle, 256), c.product);
    EXPECT_EQ(device.ManufacturerString(handle, 64), c.manufacturer);
    // The limits count bytes of UTF-16; hidapi counts characters.
    EXPECT_EQ(library.stringLengths, (std::vector<std::size_t>{128, 32}));
    device.Close(handle);
  }
  EXPECT_EQ(device.Open("/dev/hidraw9"), kNoDevice);
}

TEST_F(HidapiDeviceTest, OnlyAWhole64ByteReportIsAReply) {
  const Bytes shortReport = {0x02, 0xD5, 0x01, 0x01};  // all a broken board sent
  struct Case {
    const char* name;
    std::vector<Bytes> sent;
    TransferStatus status;
  };
  const Case cases[] = {
      {"a short report alone", {shortReport}, TransferStatus::TimedOut},
      {"a short report, then a whole one", {shortReport, ReplyToRequest(7)}, TransferStatus::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HidHandle handle = OpenBoard();
    library.answer = [&c](const Bytes&) {
      std::vector<Answer> answers;
      for (const Bytes& bytes : c.sent) answers.push_back({bytes});
      return answers;
    };
    ASSERT_EQ(device.WriteReport(handle, Request(7)), TransferStatus::Done);
    Report reply{};
    EXPECT_EQ(device.ReadReport(handle, reply), c.status);
    if (c.status == TransferStatus::Done) {
      EXPECT_EQ(reply[4], 7);
    }
    device.Close(handle);
  }
}

TEST_F(HidapiDeviceTest, ReadThatIsNeverAnsweredGivesUpAtItsBound) {
  const HidHandle handle = OpenBoard();
  library.answer = [](const Bytes&) { return std::vector<Answer>{}; };
  ASSERT_EQ(device.WriteReport(handle, Request(1)), TransferStatus::Done);
  Report reply{};
  EXPECT_EQ(device.ReadReport(handle, reply), TransferStatus::TimedOut);
  const std::vector<int> waits = library.ReadWaits();
  ASSERT_FALSE(waits.empty());
  EXPECT_LE(waits.back(), kTiming.transferBound.count());
}

TEST_F(HidapiDeviceTest, ReportsQueuedBeforeARequestAnswerNoneOfIt) {
  const HidHandle handle = OpenBoard();
  library.Send(ReplyToRequest(9));
  EXPECT_EQ(Exchange(handle, 2), 2);
}

// The board's replies carry no sequence number: a reply that comes after its
// read gave up must not pass for the answer to the next request.
TEST_F(HidapiDeviceTest, LateReplyAfterATimeOutIsNotTakenForTheNextAnswer) {
  const HidHandle handle = OpenBoard();
  library.answer = [](const Bytes& request) {
    // The first request is answered only after its read has given up; the
    // board then needs a while for each answer.
    const auto after = request[4] == 1 ? kTiming.transferBound + 50ms : 80ms;
    return std::vector<Answer>{{ReplyTo(request), after}};
  };
  EXPECT_EQ(Exchange(handle, 1), std::nullopt);
  EXPECT_EQ(Exchange(handle, 2), 2);
  EXPECT_EQ(Exchange(handle, 3), 3);
}

TEST_F(HidapiDeviceTest, WriteHungPastItsBoundRefusesTransfersUntilItEnds) {
  const HidHandle handle = OpenBoard();
  library.HangWrites(1);
  EXPECT_EQ(device.WriteReport(handle, Request(1)), TransferStatus::TimedOut);

  Report reply{};
  EXPECT_EQ(device.WriteReport(handle, Request(2)), TransferStatus::Failed);
  EXPECT_EQ(device.ReadReport(handle, reply), TransferStatus::Failed);
  EXPECT_EQ(library.WritesStarted(), 1) << "nothing may run beside the hung write";

  // The write's worker notes its end a moment after the library returns:
  // the device takes transfers again once it has, however long a loaded
  // machine keeps that worker waiting.
  library.ReleaseWrites();
  std::optional<std::uint8_t> answer;
  for (const auto giveUp = std::chrono::steady_clock::now() + kHungWriteLimit;
       !answer && std::chrono::steady_clock::now() < giveUp; std::this_thread::sleep_for(1ms)) {
    answer = Exchange(handle, 3);
  }
  EXPECT_EQ(answer, 3);
}

TEST_F(HidapiDeviceTest, WriteHungPastItsBoundHoldsUpNeitherCloseNorReopenNorTheEnd) {
  const HidHandle first = OpenBoard();
  library.HangWrites(1);
  ASSERT_EQ(device.WriteReport(first, Request(1)), TransferStatus::TimedOut);

  device.Close(first);
  EXPECT_EQ(library.WritesRunning(), 1) << "closing waited for the hung write";
  EXPECT_FALSE(library.Closed(0)) << "the device was closed under a running write";

  const HidHandle second = OpenBoard();
  EXPECT_EQ(Exchange(second, 2), 2);

  {
    StandInHidapi other;
    std::optional<HidapiDevice> ending(std::in_place, other, kTiming);
    other.HangWrites(1);
    const HidHandle handle = ending->Open(kBoardPath);
    ASSERT_EQ(ending->WriteReport(handle, Request(4)), TransferStatus::TimedOut);
    ending.reset();
    EXPECT_EQ(other.WritesRunning(), 1) << "the end of the program waited for the hung write";
    other.ReleaseWrites();
  }

  library.ReleaseWrites();
  while (!library.Closed(0)) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(library.closedWhileWriting());
}

// ---- One board, one program -----------------------------------------------------

// The stand-in's board node is a file of the test's own, so that its lock
// is real and no device of the machine is touched.
class BoardClaimTest : public ::testing::Test {
 protected:
  BoardClaimTest() { std::ofstream{node_}; }
  ~BoardClaimTest() override { std::filesystem::remove(node_); }

  HidapiDevice::LockFileOf NodeFile() const {
    return [this](const std::string&) { return node_; };
  }
  // The node made again, as when the board is plugged in again.
  void ReplugNode() const {
    std::filesystem::remove(node_);
    std::ofstream{node_};
  }
  static std::string OwnName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
  }

  const std::string node_ =
      (std::filesystem::temp_directory_path() / ("tavrel-board-node-" + std::to_string(::getpid())))
          .string();
  StandInHidapi library;  // outlives the devices
};

TEST_F(BoardClaimTest, ASecondProgramIsRefusedTheBoardAndToldWhoHoldsIt) {
  HidapiDevice first{library, kTiming, NodeFile()};
  CUSBFunc firstBoard(first);
  ASSERT_TRUE(firstBoard.FindBoard());

  std::optional<HidapiDevice> second(std::in_place, library, kTiming, NodeFile());
  CUSBFunc secondBoard(*second);
  EXPECT_FALSE(secondBoard.FindBoard());
  EXPECT_EQ(secondBoard.connected(), 0);
  EXPECT_EQ(secondBoard.deviceHandle(), kNoDevice) << "the refused open is closed again";
  ASSERT_TRUE(secondBoard.busyHolder().has_value());
  EXPECT_EQ(secondBoard.busyHolder()->pid, ::getpid());
  EXPECT_EQ(secondBoard.busyHolder()->program, OwnName());

  // A reconnect closes the board for a moment; it stays the first's.
  firstBoard.CloseDevice();
  EXPECT_FALSE(secondBoard.FindBoard());
  ASSERT_TRUE(firstBoard.FindBoard());
  EXPECT_TRUE(firstBoard.busyHolder() == std::nullopt);

  // A board plugged in again is a new node: whoever connects first has it.
  ReplugNode();
  EXPECT_TRUE(secondBoard.FindBoard());
  EXPECT_FALSE(firstBoard.FindBoard());
  ASSERT_TRUE(firstBoard.busyHolder().has_value());

  // The holder's end frees the board.
  secondBoard.CloseDevice();
  second.reset();
  EXPECT_TRUE(firstBoard.FindBoard());
}

}  // namespace
}  // namespace tavrel
