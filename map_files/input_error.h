// A mistake in what the user gave the runner (a map file, an option): its message is the one
// line that the runner prints before it exits with status 2.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace map_files {

class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text of the user's as a message quotes it: printable ASCII as it is, every other byte (and
// the backslash) escaped as \xNN, and a text longer than `longest` bytes cut short, so that a
// binary file or a stray control character does not reach the terminal raw.
inline std::string quotedText(std::string_view text, std::size_t longest = 40) {
    std::string shown = "'";
    for (const char c : text.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown + (text.size() > longest ? "'..." : "'");
}

}  // namespace map_files
