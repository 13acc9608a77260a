#pragma once

// What the fuzz targets share: the main dialog on a window without a screen
// and a board of the target's choice, in virtual time; a scratch folder per
// process; and a check that stops the run with a message when a rule breaks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/InstanceLock.h"
#include "link/Clock.h"
#include "memory/IdentityBlock.h"
#include "platform/cli/HeadlessWindow.h"

namespace tavrel::fuzz {

// A broken rule is a finding like a crash: say which and stop, so that
// libFuzzer keeps the input.
inline void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

// Pauses pass at once and move the clock on.
class VirtualClock final : public Clock {
 public:
  void SleepMs(int milliseconds) override {
    if (milliseconds > 0) now += milliseconds;
  }
  std::int64_t NowMs() override { return now; }
  std::int64_t now = 0;
};

class GrantingLock final : public InstanceLock {
 public:
  bool Acquire(const std::string&) override { return true; }
};

// The main dialog opened as at start-up on `device`; what the status line
// and the message boxes showed is kept.
struct Dialog {
  explicit Dialog(HidReportDevice& device, const AppConfig& appConfig = {})
      : config(appConfig), dialog(DialogServices{window, device, clock, lock, config}) {
    window.SetObserver({[this](const std::string& text) { statuses.push_back(text); },
                        [this](const std::string& text) { messages.push_back(text); }});
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
  }
  ~Dialog() { window.SetEventSink(nullptr); }
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  std::string Status() const { return window.GetText(ids::kStatusLine); }
  // Types a module type into its box, as the operator does.
  void SetModuleType(const std::string& type) { window.SetText(ids::kModuleType, type); }

  VirtualClock clock;
  GrantingLock lock;
  AppConfig config;
  HeadlessWindow window;
  CTavrelDlg dialog;
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
};

// The identity block as a successful decode leaves it in the code image:
// the text fields that the edit boxes write back are cut at their first zero
// byte, lose their trailing white space and are filled out with spaces, and
// the checksums are made to match them.
inline std::vector<std::uint8_t> AsDecoded(const std::uint8_t* bytes, std::string_view moduleType) {
  std::vector<std::uint8_t> block(bytes, bytes + kIdentityBlockSize);
  for (const FieldSlot field :
       {kVendorNameField, kVendorPnField, VendorRevField(moduleType), kDateCodeField}) {
    const std::string text = DisplayText(block.data(), field.offset, field.width);
    WriteTextField(block.data(), field.offset, field.width, text);
  }
  RecomputeChecksums(block.data());
  return block;
}

// An empty folder of this process's own, emptied again for every input.
inline const std::filesystem::path& FreshScratch() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    std::filesystem::remove_all(entry.path());
  }
  return root;
}

// Every regular file under `folder`, as paths relative to it.
inline std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder));
  }
  return files;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  return bytes;
}

// The bytes behind a code-file path as the loaders build it: "NAME.bin", or
// "NAME.BIN" when only that one is there.
inline std::vector<std::uint8_t> CodeFileBytes(const std::string& path) {
  if (!std::filesystem::exists(path) && path.ends_with(".bin")) {
    return ReadFile(path.substr(0, path.size() - 4) + ".BIN");
  }
  return ReadFile(path);
}

// A file name of the input's choosing that stays inside its folder.
inline std::string PlainName(FuzzedDataProvider& input, std::size_t maxLength) {
  std::string name;
  for (const char c : input.ConsumeRandomLengthString(maxLength)) {
    if (c != '/' && c != '\0') name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") name = "f";
  return name;
}

}  // namespace tavrel::fuzz
