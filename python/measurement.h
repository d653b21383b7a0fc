// A measurement as the Python module holds it: the file's values in the library's public terms,
// which every entry over it takes as they are.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "korvane/korvane.h"
#include "map_files/measurement_file.h"

namespace korvane_python {

struct Measurement {
    map_files::MeasurementFile file;
    std::optional<std::string> layout;  // a file in the laboratory layout: what it settled
};

// A result array of the library, freed when it goes.
using Handle = std::unique_ptr<mxArray, decltype(&mxDestroyArray)>;

inline Handle handleOf(mxArray* array) {
    return {array, &mxDestroyArray};
}

}  // namespace korvane_python
