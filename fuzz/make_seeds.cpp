// Writes the fuzz targets' seed corpora from the repository's fixtures:
//   make_seeds REPOSITORY CORPORA
// fills CORPORA/<target>/ with inputs laid out as each target reads them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/ModuleStateFile.h"
#include "platform/sim/SimulatedModule.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Lays out an input the way FuzzedDataProvider takes it apart: bytes and
// strings from the front, numbers from the back, most significant byte
// first.
class ProviderInput {
 public:
  void Number(std::uint64_t value, std::uint64_t min, std::uint64_t max) {
    const std::uint64_t range = max - min;
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = value - min;
    for (int shift = 0; shift < 64 && (range >> shift) > 0; shift += 8) {
      bytes.insert(bytes.begin(), static_cast<std::uint8_t>(offset & 0xFF));
      offset >>= 8;
    }
    back_.insert(back_.end(), bytes.begin(), bytes.end());
  }
  void Bool(bool value) { Number(value ? 1 : 0, 0, 255); }
  void Raw(const Bytes& bytes) { front_.insert(front_.end(), bytes.begin(), bytes.end()); }
  // A string of at most the target's length, then its end mark.
  void String(const std::string& text) {
    for (const char c : text) {
      front_.push_back(static_cast<std::uint8_t>(c));
      if (c == '\\') front_.push_back('\\');
    }
    front_.push_back('\\');
    front_.push_back('e');
  }
  Bytes Done() const {
    Bytes input = front_;
    input.insert(input.end(), back_.rbegin(), back_.rend());
    return input;
  }

 private:
  Bytes front_;
  Bytes back_;
};

Bytes HexImage(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return tavrel::sim::ParseHexImage(text.str());
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  Bytes slice(count, 0);
  for (std::size_t i = 0; i < count && from + i < bytes.size(); ++i) slice[i] = bytes[from + i];
  return slice;
}

void Write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void Write(const fs::path& folder, const std::string& name, const std::string& text) {
  Write(folder, name, Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds REPOSITORY CORPORA\n");
    return 2;
  }
  const fs::path repository = argv[1];
  const fs::path corpora = argv[2];

  std::vector<Bytes> images;  // module memories of 512 bytes or more
  for (const auto& entry : fs::directory_iterator(repository / "tests/data/modules")) {
    if (entry.path().extension() != ".hex") continue;
    Bytes image = HexImage(entry.path());
    if (!image.empty()) images.push_back(image);
  }
  std::vector<Bytes> codeFiles;  // every size class and some that are none
  for (const Bytes& image : images) {
    for (const std::size_t length : {100u, 128u, 256u, 300u, 384u, 512u}) {
      if (image.size() >= length) codeFiles.push_back(Slice(image, 0, length));
    }
  }
  for (const auto& entry : fs::directory_iterator(repository / "samples/sn-folder")) {
    std::ifstream file(entry.path(), std::ios::binary);
    codeFiles.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  int seed = 0;
  const auto name = [&seed] { return "seed-" + std::to_string(seed++); };

  // fuzz_code_files: one to three files, picked and selected.
  for (std::size_t i = 0; i < codeFiles.size(); ++i) {
    ProviderInput input;
    const int files = 1 + static_cast<int>(i % 3);
    input.Number(files, 1, 4);
    for (int f = 0; f < files; ++f) {
      const Bytes& bytes = codeFiles[(i + static_cast<std::size_t>(f)) % codeFiles.size()];
      input.String("SN" + std::to_string(f));
      input.Number(f == 2 ? 1 : 0, 0, 5);  // ".bin", or ".BIN" for the third
      input.Number(bytes.size(), 0, 600);
      input.Raw(bytes);
    }
    input.Bool(i % 4 == 3);         // the fixed-384 loader now and then
    input.Number(0, 0, files + 1);  // the first file is picked
    input.Number(2, 0, 255);        // then another entry is selected
    Write(corpora / "fuzz_code_files", name(), input.Done());
  }

  // fuzz_identity_read: every image as every module type, read by both
  // commands, without a fault.
  for (const Bytes& image : images) {
    for (int type = 0; type < 5; ++type) {
      for (const bool readA0 : {true, false}) {
        ProviderInput input;
        input.Number(static_cast<std::uint64_t>(type), 0, 4);
        input.Bool(readA0);
        input.Bool(false);
        input.Raw(Slice(image, 0, 512));
        Write(corpora / "fuzz_identity_read", name(), input.Done());
      }
    }
  }

  // fuzz_config: the installed file and a few of the forms it may take.
  {
    std::ifstream file(repository / "config/tavrel.conf", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    Write(corpora / "fuzz_config", name(), text.str());
    Write(corpora / "fuzz_config", name(),
          std::string("\xEF\xBB\xBFpassword1=A5\r\npassword4 = 7\nreadout_password = 0a0B0c0D\n"
                      "maker_url = https://example.com/a#top # comment\n"
                      "about_notice=  (C) 2026  \n= no key\nrecord_database = /tmp/r.sqlite\n"));
  }

  // fuzz_bus_replies: a transaction run and a command run on quiet replies.
  for (const bool transactions : {true, false}) {
    ProviderInput input;
    input.Bool(transactions);
    input.Raw(Bytes(256, 0x01));
    Write(corpora / "fuzz_bus_replies", name(), input.Done());
  }

  // fuzz_merge_split: full code files as sources, merged and split.
  for (std::size_t i = 0; i < codeFiles.size(); ++i) {
    for (const bool split : {false, true}) {
      ProviderInput input;
      input.Bool(true);  // "out"
      input.Bool(true);  // created beforehand
      input.Number(2, 0, 5);
      for (int f = 0; f < 2; ++f) {
        const Bytes& bytes = codeFiles[(i + static_cast<std::size_t>(f)) % codeFiles.size()];
        input.String("SN" + std::to_string(f));
        input.Number(0, 0, 3);
        input.Number(bytes.size(), 0, 600);
        input.Raw(bytes);
      }
      input.Raw(Bytes(128, 0x30));
      input.Raw(Bytes(128, 0x31));
      input.Bool(true);
      input.Bool(i % 2 == 0);
      input.Bool(split);
      Write(corpora / "fuzz_merge_split", name(), input.Done());
    }
  }

  // fuzz_cli: command lines on a simulated module made from each image.
  const std::string commands[] = {
      "--board\nsim:module.txt\nread\na0\n",
      "--board\nsim:module.txt\n--json\nread\na2\n-o\nout.bin\n",
      "--board\nsim:module.txt\nwrite\ncode.bin\n",
      "--board\nsim:module.txt\nsave\nsaved.bin\n--force\n",
      "--board\nsim:module.txt\n--type\nQSFP\nddm\n",
      "--json\ndecode\ncode.bin\n",
      "merge\nsrc\nout\n--a0-high\nhigh.bin\n--a2-high\nhigh.bin\n",
      "--json\nsplit\nsrc\nout\n",
      "boards\n",
  };
  for (std::size_t i = 0; i < images.size(); ++i) {
    const tavrel::sim::ModuleState state{tavrel::sim::SimulatedModule::FromSfpImage(
                                             Slice(images[i], 0, 256), Slice(images[i], 256, 256)),
                                         std::nullopt};
    for (const std::string& command : commands) {
      Write(corpora / "fuzz_cli", name(), command + "\n" + tavrel::sim::ModuleStateText(state));
    }
  }
  return 0;
}
