#pragma once

#include <array>
#include <optional>
#include <string>

namespace tavrel::cli {

// The module password of --password-file: one line of 8 hex digits, in a
// file that only its owner may read, so the password is never on a command
// line or in a process list. Returns the four byte texts as the settings
// dialog keeps them; nullopt with `error`, which never quotes the content.
std::optional<std::array<std::string, 4>> ReadPasswordFile(const std::string& path,
                                                           std::string& error);

}  // namespace tavrel::cli
