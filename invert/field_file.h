// The measurement as a CSV file: one row per incidence and receiver.
#pragma once

#include <string>

#include "korvane/frame/array.h"

namespace invert {

// Where the field was measured: incidence v at angles(v) radians, its receiver m at
// (x(m, v), y(m, v)); receivers that stay put for every incidence repeat their position.
struct FieldLayout {
    korvane::VectorXd angles;  // V
    korvane::MatrixXd x, y;    // M x V
};

// Writes the header "incidence,angle,receiver,x,y,re,im", then field(m, v) for every incidence v
// and, within it, every receiver m, both counted from 1; every number in its shortest form that
// reads back as the same double. Raises std::runtime_error when the file cannot be written.
void writeFieldFile(const std::string& path, const korvane::MatrixXcd& field,
                    const FieldLayout& layout);

}  // namespace invert
