// Readable, stable names for table rows: CTest shows each row by what PrintTo prints.
#pragma once

#include <cctype>
#include <string>

namespace invert {

// Letters and digits as they are, separators by a letter of their own (comma c, tab t, line
// break n, carriage return r) and every run of anything else as one underscore.
inline std::string plainName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (c == ',' || c == '\t' || c == '\n' || c == '\r') {
            name += std::string("_") +
                    (c == ','    ? 'c'
                     : c == '\t' ? 't'
                     : c == '\n' ? 'n'
                                 : 'r') +
                    "_";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name.empty() ? "empty" : name;
}

}  // namespace invert
