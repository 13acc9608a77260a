// The code-file reader, on its own and behind "Load A0 file" and the SN list:
// a folder of files of any name, ending and size, one of them picked, then
// entries of the list selected in any order, by either loader.
//
// Rules: a failed read leaves its destination and length untouched and a
// successful one hands over exactly the file's bytes; the list shows only
// ".bin" and ".BIN" files; a loaded image has a size class, valid checksums
// and the bytes of the selected file, "X.bin" and "X.BIN" each their own.

#include <algorithm>
#include <array>
#include <map>

#include "codefiles/CodeFileReader.h"
#include "codefiles/CodeFolder.h"
#include "fuzz/FuzzSupport.h"
#include "memory/IdentityBlock.h"
#include "platform/sim/SimulatedBoard.h"

namespace tavrel::fuzz {
namespace {

constexpr std::uint8_t kCanary = 0xA5;
constexpr int kUntouchedLength = -7;
// The identity fields the fixed-384 loader keeps from the operator's image
// all lie before this offset.
constexpr int kOperatorFieldsEnd = 96;

bool Readable(const std::string& path) {
  for (const char* ending : {".bin", ".BIN", ".Bin"}) {
    if (path.ends_with(ending)) return true;
  }
  return false;
}

void CheckReader(const std::string& path) {
  std::array<std::uint8_t, kMaxCodeFileBytes> destination;
  destination.fill(kCanary);
  int length = kUntouchedLength;
  const bool read = ReadCodeFile(path, destination.data(), length, [](const std::string&) {});
  const auto tail = [&](int from) {
    return std::all_of(destination.begin() + from, destination.end(),
                       [](std::uint8_t byte) { return byte == kCanary; });
  };
  if (!read) {
    Require(length == kUntouchedLength && tail(0), "a failed read touches its destination");
    return;
  }
  Require(Readable(path), "a file of another ending is read");
  const std::vector<std::uint8_t> bytes = CodeFileBytes(path);
  Require(length == static_cast<int>(bytes.size()) && length <= kMaxCodeFileBytes,
          "the length read is not the file's");
  Require(std::equal(bytes.begin(), bytes.end(), destination.begin()) && tail(length),
          "the bytes read are not the file's");
}

void CheckLoadedImage(const Dialog& d, bool keepsIdentity) {
  const CTavrelDlg& dialog = d.dialog;
  const int sizeClass = dialog.codeLength;
  Require(sizeClass == 0 || sizeClass == 128 || sizeClass == 256 || sizeClass == 384 ||
              sizeClass == 512,
          "the image has no size class");
  for (int entry = 0; entry < d.window.ComboCount(ids::kSnList); ++entry) {
    const std::string name = d.window.ComboEntryText(ids::kSnList, entry);
    const std::filesystem::path folder(dialog.snFolder);
    Require(std::filesystem::exists(folder / (name + ".bin")) ||
                std::filesystem::exists(folder / (name + ".BIN")),
            "the SN list shows a file that is no .bin file");
  }
  if (sizeClass == 0) return;

  const std::uint8_t* image = dialog.codeImage.data();
  Require(CcBase(image) == image[kCcBaseOffset] && CcExt(image) == image[kCcExtOffset],
          "a loaded image has a wrong checksum");
  // A folder with X.bin and X.BIN lists "X" twice; the second entry is
  // X.BIN's.
  const int selected = d.window.ComboSelectedIndex(ids::kSnList);
  int sameNamesBefore = 0;
  for (int entry = 0; entry < selected; ++entry) {
    if (d.window.ComboEntryText(ids::kSnList, entry) == dialog.snName) ++sameNamesBefore;
  }
  const std::vector<std::uint8_t> file =
      CodeFileBytes(CodeFilePath(dialog.snFolder, dialog.snName, sameNamesBefore));
  // A file cut short is never loaded as the size class below its length.
  Require(static_cast<int>(file.size()) == sizeClass,
          "the image's length is not the selected file's");
  // The fixed-384 loader keeps the operator's identity fields; both keep
  // every byte after them, and the decode fills out the text fields.
  const std::size_t to = keepsIdentity ? 384 : file.size();
  Require(
      std::equal(file.begin() + kIdentityBlockSize, file.begin() + to, image + kIdentityBlockSize),
      "the image does not hold the selected file");
  const std::vector<std::uint8_t> block = AsDecoded(file.data(), dialog.moduleType);
  const std::size_t from = keepsIdentity ? kOperatorFieldsEnd : 0;
  Require(std::equal(block.begin() + from, block.end(), image + from),
          "the identity block does not hold the selected file's");
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  using namespace tavrel::fuzz;
  FuzzedDataProvider input(data, size);
  const std::filesystem::path& folder = FreshScratch();

  static constexpr const char* kEndings[] = {".bin", ".BIN", ".Bin", ".hex", ".dat", ""};
  std::vector<std::string> paths;
  const int files = input.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < files; ++i) {
    const std::string name =
        PlainName(input, 12) + kEndings[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 600);
    WriteFile(folder / name, input.ConsumeBytes<std::uint8_t>(length));
    paths.push_back((folder / name).string());
  }
  paths.push_back((folder / "missing.bin").string());
  paths.push_back(folder.string() + "/");
  for (const std::string& path : paths) CheckReader(path);

  static VirtualClock boardClock;
  sim::SimulatedBoard board(boardClock);
  Dialog d(board);
  d.dialog.fixed384 = input.ConsumeBool();
  const std::string picked = paths[input.ConsumeIntegralInRange<std::size_t>(0, paths.size() - 1)];
  d.window.openAnswers.push_back(FileChoice{picked, 0});
  // "Load A0 file" always loads the whole file; selections in the list keep
  // the operator's identity fields in the fixed-384 mode.
  d.dialog.OnLoadA0File();
  CheckLoadedImage(d, false);

  for (int selection = 0; selection < 8 && input.remaining_bytes() > 0; ++selection) {
    const int count = d.window.ComboCount(ids::kSnList);
    const int entry = input.ConsumeIntegralInRange(-1, count);
    d.window.UserSelect(ids::kSnList, entry);
    if (entry >= 0 && entry < count) CheckLoadedImage(d, d.dialog.fixed384);
  }
  return 0;
}
