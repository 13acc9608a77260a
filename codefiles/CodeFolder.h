#pragma once

#include <string>
#include <vector>

namespace tavrel {

// Appends to `names` the base name of every ".bin" or ".BIN" entry of
// `folder`, in the order the file system lists them. Other spellings of the
// extension are left out; entries are not tested for being folders. An empty
// or unreadable folder adds nothing. Names are kept as the file system's
// bytes, whatever their encoding. A folder holding both "X.bin" and "X.BIN"
// lists "X" twice.
void ScanCodeFolder(const std::string& folder, std::vector<std::string>& names);

// The folder of a picked file: the path up to, not including, its last
// separator ("/" for a file in the root); empty when it has none.
std::string FolderOfPath(const std::string& path);

// The file behind a listed name. Equal names in a listing are told apart by
// their rank: the first stands for "X.bin" (or for "X.BIN" when the folder
// holds no "X.bin"), the second for "X.BIN". `sameNamesBefore` is how many
// entries of the same name come before the one meant.
std::string ListedFileName(const std::string& folder, const std::string& name, int sameNamesBefore);

// `fileName` in `folder`, joined as the loaders join them.
std::string PathInFolder(const std::string& folder, const std::string& fileName);

// The path of the listed code file `name` in `folder`, as the loaders build
// it; the first of equal names unless `sameNamesBefore` says otherwise.
std::string CodeFilePath(const std::string& folder, const std::string& name,
                         int sameNamesBefore = 0);

// Whether two folder texts name the same folder on disk, also through
// symbolic links, "." and ".." or a trailing separator.
bool IsSameFolder(const std::string& first, const std::string& second);

}  // namespace tavrel
