// A field of a row of a measurement file, with the column (from 1) where it starts, and the
// finite number that such a field must spell, refused at its place otherwise.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "map_files/input_error.h"

namespace map_files {

struct FileField {
    std::string text;
    int column;
};

// Raises InputError "name:line:column: what".
[[noreturn]] inline void failAt(const std::string& name, int line, int column,
                                const std::string& what) {
    throw InputError(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
}

// The number that the whole field spells (a leading '+' allowed); "'x' is not a number" or
// "'inf' is not a finite number" at the field otherwise.
inline double finiteNumberIn(const FileField& field, const std::string& name, int line) {
    const char* first = field.text.data() + (field.text.starts_with('+') ? 1 : 0);
    const char* last = field.text.data() + field.text.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) {
        failAt(name, line, field.column, quotedText(field.text) + " is not a number");
    }
    if (!std::isfinite(value)) {
        failAt(name, line, field.column, quotedText(field.text) + " is not a finite number");
    }
    return value;
}

}  // namespace map_files
