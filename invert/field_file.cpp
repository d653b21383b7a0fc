#include "invert/field_file.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace invert {

namespace {

std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

}  // namespace

void writeFieldFile(const std::string& path, const korvane::MatrixXcd& field,
                    const FieldLayout& layout) {
    std::ofstream out(path, std::ios::binary);
    out << "incidence,angle,receiver,x,y,re,im\n";
    for (korvane::Index v = 0; v < field.cols(); ++v) {
        for (korvane::Index m = 0; m < field.rows(); ++m) {
            out << v + 1 << ',' << shortest(layout.angles(v)) << ',' << m + 1 << ','
                << shortest(layout.x(m, v)) << ',' << shortest(layout.y(m, v)) << ','
                << shortest(field(m, v).real()) << ',' << shortest(field(m, v).imag()) << '\n';
        }
    }
    out.flush();
    if (!out) {
        throw std::runtime_error(path + ": the field could not be written");
    }
}

}  // namespace invert
