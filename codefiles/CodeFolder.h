#pragma once

#include <string>
#include <vector>

namespace tavrel {

// Appends to `names` the base name of every ".bin" or ".BIN" entry of
// `folder`, in the order the file system lists them. Other spellings of the
// extension are left out; entries are not tested for being folders. An empty
// or unreadable folder adds nothing. Names are kept as the file system's
// bytes, whatever their encoding.
void ScanCodeFolder(const std::string& folder, std::vector<std::string>& names);

// The folder of a picked file: the path up to, not including, its last
// separator ("/" for a file in the root); empty when it has none.
std::string FolderOfPath(const std::string& path);

// The path of the code file `name` in `folder`, as the loaders build it.
std::string CodeFilePath(const std::string& folder, const std::string& name);

}  // namespace tavrel
