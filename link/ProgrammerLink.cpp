#include "link/ProgrammerLink.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr std::uint8_t kReportNumber = 0x02;
constexpr std::uint8_t kWriteCommand = 0xE5;
constexpr std::uint8_t kReadCommand = 0xD5;
constexpr int kDataStart = 5;

Report RequestFrame(std::uint8_t command, int n, std::uint8_t device, std::uint8_t offset) {
  Report frame{};
  frame[0] = kReportNumber;
  frame[1] = command;
  frame[2] = static_cast<std::uint8_t>(n);
  frame[3] = device;
  frame[4] = offset;
  return frame;
}

bool FitsOneFrame(int n) {
  return n >= 1 && n <= kMaxTransactionBytes;
}

}  // namespace

ProgrammerLink::ProgrammerLink(HidReportDevice& device) : board(device) {}

bool ProgrammerLink::ConnectBoard(const void* window) {
  // Every connect is a fresh open: the held board, if any, is let go first.
  board.CloseDevice();
  board.RegisterDeviceNotify(window);
  boardConnected = board.FindBoard();
  if (boardConnected) {
    busLock.Signal();
    activeLink = &board;
  }
  return boardConnected;
}

bool ProgrammerLink::Exchange(const Report& request, Report& reply) {
  // -1 (no board held) does not end the exchange: the untouched reply then
  // carries no status and the exchange fails below.
  if (activeLink->WriteReport(request) == 0) return false;
  std::fill(reply.begin() + 1, reply.end(), std::uint8_t{0});
  if (activeLink->ReadReport(reply) == 0) return false;
  return reply[2] == 1 && reply[3] == 1;
}

bool ProgrammerLink::BusWrite(const std::uint8_t* data, int n, std::uint8_t device,
                              std::uint8_t offset) {
  if (!FitsOneFrame(n)) return false;
  Report request = RequestFrame(kWriteCommand, n, device, offset);
  std::copy_n(data, n, request.begin() + kDataStart);

  // Before the first successful connect there is no link and nobody will
  // ever signal the lock: fail instead of waiting for ever.
  if (activeLink == nullptr || !busLock.Take()) return false;
  Report reply{};
  const bool done = Exchange(request, reply);
  busLock.Signal();
  return done;
}

bool ProgrammerLink::BusRead(int n, std::uint8_t device, std::uint8_t offset,
                             std::uint8_t* destination) {
  if (!FitsOneFrame(n)) return false;
  const Report request = RequestFrame(kReadCommand, n, device, offset);

  if (activeLink == nullptr || !busLock.Take()) return false;
  Report reply{};
  const bool done = Exchange(request, reply);
  if (done) std::copy_n(reply.begin() + kDataStart, n, destination);
  busLock.Signal();
  return done;
}

}  // namespace tavrel
