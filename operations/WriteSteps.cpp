#include "operations/WriteSteps.h"

#include "app/CTavrelDlg.h"

namespace tavrel {
namespace {

constexpr int kTableBytes = 128;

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

bool RunWritePlan(CTavrelDlg& dialog, std::span<const WriteStep> plan, const std::uint8_t* source) {
  for (const WriteStep& step : plan) {
    const std::uint8_t* bytes = source + step.from;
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
