#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::testing {

// What a test code file identifies itself as. Texts are space-padded into
// their fields, as a decode writes them back.
struct CodeFileIdentity {
  std::string vendorName = "TAVREL";
  std::string partNumber = "SFP-10G-LR";
  std::string revision = "A1";
  std::string serialNumber = "SN0001";
  std::string dateCode = "240101";
  std::uint8_t bitRate = 103;
  std::uint8_t lengthKm = 10;
};

// Byte `offset` of every test code file outside the identity fields, so that
// a test can tell where shown or written bytes came from. Never zero.
std::uint8_t FillerByte(int offset);

// A code file of `length` bytes: the identity block first, with valid
// CC_BASE and CC_EXT, filler bytes everywhere else.
std::vector<std::uint8_t> MakeCodeFile(int length, const CodeFileIdentity& identity = {});

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh, uniquely named folder under the system's temporary folder,
// removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the program keeps it: text without a trailing separator.
  std::string text() const { return path_.string(); }
  // Full path text of an entry of the folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file into the folder and returns its full path text.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tavrel::testing
