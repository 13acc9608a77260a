#include "operations/WriteSteps.h"

#include <algorithm>

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"
#include "operations/ReadBack.h"

namespace tavrel {
namespace {

constexpr int kTableBytes = 128;
constexpr int kDeviceBytes = 256;

// Where a write step puts its bytes, as the module's memory has them.
void NoteWrittenBytes(const WriteStep& step, const std::uint8_t* bytes, WrittenBytes& written) {
  if (step.kind == WriteStep::Kind::WriteBlock) {
    // A0h blocks start at offset 0 (their upper half on the mapped page);
    // the A2h block is its high part. Nothing goes past the device's end.
    const bool a0 = step.target == kDeviceA0;
    const int firstOffset = a0 ? 0 : kUpperHalfOffset;
    const int length = std::min(step.length, kDeviceBytes - firstOffset);
    written.Add(step.target, a0 ? written.selectedPage() : kCurrentPage, firstOffset,
                std::span(bytes, static_cast<std::size_t>(length)));
    return;
  }
  const std::uint8_t page = step.target == kCurrentPage ? written.selectedPage() : step.target;
  if (step.kind == WriteStep::Kind::WriteTable) {
    written.Add(kDeviceA0, page, kUpperHalfOffset, std::span(bytes, kTableBytes));
  }
  written.NoteSelectedPage(page);
}

}  // namespace

WriteStep BlockWrite(std::uint8_t device, int from, int length) {
  return {WriteStep::Kind::WriteBlock, device, from, length};
}

WriteStep BlockVerify(std::uint8_t device, int from, int length) {
  return {WriteStep::Kind::VerifyBlock, device, from, length};
}

WritePlan TableStep(std::uint8_t page, int from) {
  return {{WriteStep::Kind::WriteTable, page, from, kTableBytes},
          {WriteStep::Kind::VerifyTable, page, from, kTableBytes}};
}

WritePlan BlockStep(std::uint8_t device, int from, int length) {
  return {BlockWrite(device, from, length), BlockVerify(device, from, length)};
}

WritePlan Joined(std::initializer_list<WritePlan> parts) {
  WritePlan plan;
  for (const WritePlan& part : parts) plan.insert(plan.end(), part.begin(), part.end());
  return plan;
}

bool RunWritePlan(CTavrelDlg& dialog, std::span<const WriteStep> plan, const std::uint8_t* source,
                  WrittenBytes& written) {
  for (const WriteStep& step : plan) {
    const std::uint8_t* bytes = source + step.from;
    const bool verify =
        step.kind == WriteStep::Kind::VerifyBlock || step.kind == WriteStep::Kind::VerifyTable;
    // Fast writing proves the whole command once, by its read-back: the
    // bytes a verify step would read twice are read there.
    if (verify && dialog.writeCyclePolling) continue;
    if (step.kind != WriteStep::Kind::VerifyBlock) NoteWrittenBytes(step, bytes, written);
    bool done = false;
    switch (step.kind) {
      case WriteStep::Kind::WriteBlock:
        done = dialog.WriteBlock(bytes, step.length, step.target);
        break;
      case WriteStep::Kind::VerifyBlock:
        done = dialog.VerifyBlock(step.target, bytes, static_cast<unsigned>(step.length));
        break;
      case WriteStep::Kind::WriteTable:
        done = dialog.WriteTable(bytes, step.target);
        break;
      case WriteStep::Kind::VerifyTable:
        done = dialog.VerifyTable(bytes, step.target);
        break;
    }
    if (!done) return false;
  }
  return true;
}

}  // namespace tavrel
