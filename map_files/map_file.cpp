#include "map_files/map_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "map_files/bounded_file.h"
#include "map_files/input_error.h"

namespace map_files {

namespace {

// One number of a line and the column (from 1) where it starts.
struct Field {
    std::string text;
    int column;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

[[noreturn]] void fail(const std::string& name, int line, int column, const std::string& what) {
    throw InputError(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
}

// Splits a line at commas and blanks. A comma separates two numbers; blanks around it are
// allowed, but not a comma without a number on each side.
std::vector<Field> splitFields(const std::string& text, const std::string& name, int line) {
    std::vector<Field> fields;
    bool commaPending = true;  // the start of a line wants a number like a comma does
    std::size_t k = 0;
    while (k < text.size()) {
        if (isBlank(text[k])) {
            ++k;
        } else if (text[k] == ',') {
            if (commaPending) {
                fail(name, line, static_cast<int>(k) + 1, "a number is missing before ','");
            }
            commaPending = true;
            ++k;
        } else {
            const std::size_t start = k;
            while (k < text.size() && !isBlank(text[k]) && text[k] != ',') {
                ++k;
            }
            fields.push_back({text.substr(start, k - start), static_cast<int>(start) + 1});
            commaPending = false;
        }
    }
    if (commaPending && !fields.empty()) {
        fail(name, line, static_cast<int>(text.find_last_of(',')) + 1,
             "a number is missing after ','");
    }
    return fields;
}

double parseNumber(std::string_view text, const Field& field, const std::string& name, int line) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        fail(name, line, field.column, quotedText(field.text) + " is out of the range of a double");
    }
    if (ec != std::errc() || end != last) {
        fail(name, line, field.column, quotedText(field.text) + " is not a number");
    }
    if (!std::isfinite(value)) {
        fail(name, line, field.column, quotedText(field.text) + " is not a finite number");
    }
    return value;
}

// Where the imaginary part of "a+bj" or "a-bj" starts: at the last sign that is neither the
// first character nor an exponent's.
std::size_t imaginaryStart(const std::string& text) {
    for (std::size_t k = text.size() - 1; k > 0; --k) {
        const bool sign = text[k] == '+' || text[k] == '-';
        if (sign && text[k - 1] != 'e' && text[k - 1] != 'E') {
            return k;
        }
    }
    return std::string::npos;
}

struct Value {
    double real = 0;
    double loss = 0;  // eps'', minus the imaginary part
};

Value parseValue(const Field& field, const std::string& name, int line, MapKind kind) {
    const std::string& text = field.text;
    const std::size_t split = text.ends_with('j') && kind == MapKind::permittivity
                                  ? imaginaryStart(text)
                                  : std::string::npos;
    Value value;
    if (split == std::string::npos) {
        value.real = parseNumber(text, field, name, line);
    } else {
        value.real = parseNumber(std::string_view(text).substr(0, split), field, name, line);
        value.loss = -parseNumber(std::string_view(text).substr(split, text.size() - 1 - split),
                                  field, name, line);
        if (value.loss < 0) {
            fail(name, line, field.column,
                 quotedText(text) +
                     " has a positive imaginary part: a passive cell's is at most 0 (eps' - j "
                     "eps'')");
        }
    }
    if (kind == MapKind::conductivity && value.real < 0) {
        fail(name, line, field.column,
             quotedText(text) + " is not a conductivity (it must be at least 0)");
    }
    if (kind == MapKind::permittivity && value.real <= 0) {
        fail(name, line, field.column,
             quotedText(text) + " is not a relative permittivity (it must be above 0)");
    }
    return value;
}

}  // namespace

PermittivityMap parseMap(std::istream& in, const std::string& name, MapKind kind) {
    PermittivityMap map;
    std::vector<std::vector<Value>> rows;
    bool lossy = false;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        const std::vector<Field> fields = splitFields(text, name, line);
        if (fields.empty()) {
            continue;
        }
        if (rows.empty()) {
            map.n = static_cast<int>(fields.size());
        } else if (static_cast<int>(fields.size()) != map.n) {
            const bool tooMany = static_cast<int>(fields.size()) > map.n;
            const int column = tooMany ? fields[static_cast<std::size_t>(map.n)].column
                                       : static_cast<int>(text.size()) + 1;
            fail(name, line, column,
                 "expected " + std::to_string(map.n) + " numbers as on the first row, found " +
                     std::to_string(fields.size()));
        }
        if (static_cast<int>(rows.size()) == map.n) {
            fail(name, line, fields.front().column,
                 "expected " + std::to_string(map.n) + " rows for " + std::to_string(map.n) +
                     " numbers per row; this is one more");
        }
        std::vector<Value> row;
        for (const Field& field : fields) {
            row.push_back(parseValue(field, name, line, kind));
            lossy = lossy || field.text.ends_with('j');
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        fail(name, line + 1, 1, "the map holds no numbers");
    }
    if (static_cast<int>(rows.size()) != map.n) {
        fail(name, line + 1, 1,
             "expected " + std::to_string(map.n) + " rows for " + std::to_string(map.n) +
                 " numbers per row, found " + std::to_string(rows.size()));
    }
    for (const auto& row : rows) {
        for (const Value& value : row) {
            map.cells.push_back(value.real);
            if (lossy) {
                map.loss.push_back(value.loss);
            }
        }
    }
    return map;
}

PermittivityMap readMapFile(const std::string& path, MapKind kind) {
    std::istringstream in(readBoundedFile(path, kMapFileLimit));
    return parseMap(in, path, kind);
}

void writeMapFile(const std::string& path, const PermittivityMap& map) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"),
                                                               &std::fclose);
    if (!file) {
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
    }
    for (int y = 0; y < map.n; ++y) {
        for (int x = 0; x < map.n; ++x) {
            std::fprintf(file.get(), x == 0 ? "%.17g" : ",%.17g", map.at(x, y));
        }
        std::fputc('\n', file.get());
    }
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
    }
}

PermittivityMap defaultObject() {
    PermittivityMap map{4, std::vector<double>(16, 1.0)};
    for (int y = 1; y <= 2; ++y) {
        for (int x = 1; x <= 2; ++x) {
            map.cells[static_cast<std::size_t>(x + y * 4)] = 2.0;
        }
    }
    return map;
}

}  // namespace map_files
