// Measurement files in the layout of the usual public 2-D laboratory database (2001): ten header
// lines, then rows "transmitter receiver frequency_GHz Re(total) Im(total) Re(incident)
// Im(incident)", indices from 1, time dependence exp(j omega t). The transmitters are line
// sources on a circle at (t - 1) 360 / T degrees, the receivers on a circle at (r - 1) 360 / R
// degrees; a receiver without a row did not measure.
#pragma once

#include <string>

#include "korvane/physical_model/measurement.h"

namespace invert {

struct FresnelLayout {
    int transmitters = 36;
    int receivers = 72;
    double txRadius = 0.72;  // metres
    double rxRadius = 0.76;
};

// The scattered field total - incident of every row, each transmitter and frequency multiplied by
// the factor that maps its measured incident field onto the model's by least squares over its
// receivers (korvane::calibrationFactors). Raises InputError "name:line:column: what" for a
// header of fewer than ten lines, a row that is not seven numbers, an index out of range, a
// frequency that is not a positive finite number, a value that is not finite, or a transmitter,
// receiver and frequency given twice; "name: what" for a file without rows or a transmitter whose
// incident field is zero.
korvane::Measurement parseFresnel(const std::string& text, const std::string& name,
                                  const FresnelLayout& layout);
korvane::Measurement readFresnelFile(const std::string& path, const FresnelLayout& layout);

}  // namespace invert
