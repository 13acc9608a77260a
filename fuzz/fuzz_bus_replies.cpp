// Bus transactions on a board that answers anything: every transfer's result
// and every reply report come from the input, through CUSBFunc and the
// programmer link, then through "Read A0" and "Write A0" of the main dialog.
//
// Rules: a transaction succeeds only when both transfers completed and the
// reply's status bytes are 1 and 1; a failed read never touches its
// destination and a successful one hands over exactly the reply's data; a
// request that does not fit a frame is refused without a transfer; the lock
// is free after every transaction; the commands show success only when
// every reply they read back was good and held the expected bytes.

#include <algorithm>
#include <array>
#include <deque>

#include "fuzz/FuzzSupport.h"
#include "link/ProgrammerLink.h"
#include "operations/SerialBox.h"

namespace tavrel::fuzz {
namespace {

constexpr std::uint8_t kCanary = 0xC3;

// One exchange as the board carried it out.
struct Exchange {
  Report request{};
  bool good = false;  // both transfers done and status 1/1
  Report reply{};
};

// A board whose every answer comes from the input; it records each exchange.
class ScriptedBoard final : public HidReportDevice {
 public:
  explicit ScriptedBoard(FuzzedDataProvider& input) : input_(input) {}

  std::optional<std::vector<std::string>> Enumerate() override {
    return std::vector<std::string>{"/dev/hidraw-fuzz"};
  }
  HidHandle Open(const std::string&) override { return 1; }
  std::optional<HidAttributes> Attributes(HidHandle) override {
    return HidAttributes{kBoardVendorId, kBoardProductId};
  }
  bool Capabilities(HidHandle) override { return true; }
  bool ProductString(HidHandle, std::size_t) override { return true; }
  bool ManufacturerString(HidHandle, std::size_t) override { return true; }
  void Close(HidHandle) override {}

  TransferStatus WriteReport(HidHandle, const Report& report) override {
    const TransferStatus status = NextStatus();
    exchanges.push_back({report, false, {}});
    requestDone_ = status == TransferStatus::Done;
    return status;
  }

  TransferStatus ReadReport(HidHandle, Report& report) override {
    const TransferStatus status = NextStatus();
    if (status != TransferStatus::Done) return status;
    Report reply{};
    if (input_.ConsumeBool()) {
      // Mostly a reply of the right shape, so that the data paths are reached.
      reply[2] = 1;
      reply[3] = 1;
      const std::vector<std::uint8_t> data = input_.ConsumeBytes<std::uint8_t>(59);
      std::copy(data.begin(), data.end(), reply.begin() + 5);
    } else {
      const std::vector<std::uint8_t> bytes = input_.ConsumeBytes<std::uint8_t>(kReportSize);
      std::copy(bytes.begin(), bytes.end(), reply.begin());
    }
    report = reply;
    if (!exchanges.empty()) {
      exchanges.back().reply = reply;
      exchanges.back().good = requestDone_ && reply[2] == 1 && reply[3] == 1;
    }
    return status;
  }

  std::vector<Exchange> exchanges;

 private:
  TransferStatus NextStatus() {
    // Most transfers complete; the rest fail or time out.
    switch (input_.ConsumeIntegralInRange(0, 5)) {
      case 4:
        return TransferStatus::Failed;
      case 5:
        return TransferStatus::TimedOut;
      default:
        return TransferStatus::Done;
    }
  }

  FuzzedDataProvider& input_;
  bool requestDone_ = false;
};

void CheckTransactions(FuzzedDataProvider& input) {
  ScriptedBoard board(input);
  ProgrammerLink link(board);
  std::array<std::uint8_t, 64> destination{};
  const std::array<std::uint8_t, 64> data{};
  Require(!link.BusRead(8, 0xA0, 0, destination.data()), "a transaction before any connect");
  Require(link.ConnectBoard(nullptr), "the scripted board is found");

  for (int i = 0; i < 16 && input.remaining_bytes() > 0; ++i) {
    const bool read = input.ConsumeBool();
    const int n = input.ConsumeIntegralInRange(-2, 64);
    const auto device = input.ConsumeIntegral<std::uint8_t>();
    const auto offset = input.ConsumeIntegral<std::uint8_t>();
    const std::size_t exchangesBefore = board.exchanges.size();
    destination.fill(kCanary);

    const bool done = read ? link.BusRead(n, device, offset, destination.data())
                           : link.BusWrite(data.data(), n, device, offset);

    Require(link.busLock.signalled(), "the lock stays taken after a transaction");
    if (n < 1 || n > kMaxTransactionBytes) {
      Require(!done && board.exchanges.size() == exchangesBefore,
              "a request that does not fit a frame is sent");
      continue;
    }
    Require(board.exchanges.size() == exchangesBefore + 1, "not one request per transaction");
    const Exchange& exchange = board.exchanges.back();
    Require(exchange.request[1] == (read ? 0xD5 : 0xE5) && exchange.request[2] == n &&
                exchange.request[3] == device && exchange.request[4] == offset,
            "the request frame is not the transaction's");
    Require(done == exchange.good, "success does not follow the reply's status");
    if (!read) continue;
    if (!done) {
      Require(std::all_of(destination.begin(), destination.end(),
                          [](std::uint8_t b) { return b == kCanary; }),
              "a failed read touches its destination");
      continue;
    }
    Require(std::equal(destination.begin(), destination.begin() + n, exchange.reply.begin() + 5) &&
                std::all_of(destination.begin() + n, destination.end(),
                            [](std::uint8_t b) { return b == kCanary; }),
            "a read hands over other bytes than the reply's data");
  }
}

// The reads of the last `count` exchanges, in order, all good and holding
// `expected`.
bool ReadBack(const std::vector<Exchange>& exchanges, std::size_t count,
              const std::uint8_t* expected) {
  if (exchanges.size() < count) return false;
  std::size_t position = 0;
  for (std::size_t i = exchanges.size() - count; i < exchanges.size(); ++i) {
    const Exchange& exchange = exchanges[i];
    const int n = exchange.request[2];
    if (!exchange.good || exchange.request[1] != 0xD5 ||
        !std::equal(exchange.reply.begin() + 5, exchange.reply.begin() + 5 + n,
                    expected + position)) {
      return false;
    }
    position += static_cast<std::size_t>(n);
  }
  return true;
}

void CheckCommands(FuzzedDataProvider& input) {
  ScriptedBoard board(input);
  Dialog d(board);
  d.dialog.settings.writeByte = std::to_string(input.ConsumeIntegralInRange(1, 59));
  std::vector<std::uint8_t> image = input.ConsumeBytes<std::uint8_t>(256);
  image.resize(256);
  std::copy(image.begin(), image.end(), d.dialog.codeImage.begin());

  d.dialog.OnReadA0();
  if (d.Status() == "A0读出成功") {
    Require(
        board.exchanges.size() == 8 && std::all_of(board.exchanges.begin(), board.exchanges.end(),
                                                   [](const Exchange& e) { return e.good; }),
        "read success after a bad reply");
  }

  std::copy(image.begin(), image.end(), d.dialog.codeImage.begin());
  // The serial-number box shows the image's, as after a load: a write only
  // goes ahead when the two agree.
  d.window.SetText(ids::kSnList, ImageSerialAsShown(d.dialog.codeImage.data(),
                                                    d.window.GetText(ids::kModuleType)));
  board.exchanges.clear();
  d.dialog.OnWriteA0();
  if (d.Status().starts_with("A0码写入成功!")) {
    Require(ReadBack(board.exchanges, 8, image.data()),
            "write success without a good read-back of every byte");
  }
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::fuzz;
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CheckTransactions(input);
  } else {
    CheckCommands(input);
  }
  return 0;
}
