/*
 * Lets the dialog load code files through ReadCodeFile, showing the reader's messages in its own
 * message box.
 */
#include "app/CTavrelDlg.h"
#include "codefiles/CodeFileReader.h"

namespace tavrel {

bool CTavrelDlg::LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) {
  return ReadCodeFile(path, destination, length,
                      [this](const std::string& text) { MessageBox(text); });
}

}  // namespace tavrel
