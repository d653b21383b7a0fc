// Measurement files in the layout of the usual public 2-D laboratory database (2001): ten header
// lines, then rows "transmitter receiver frequency_GHz Re(total) Im(total) Re(incident)
// Im(incident)", indices from 1, time dependence exp(j omega t). The transmitters are line
// sources on a circle at (t - 1) 360 / T degrees, the receivers on a circle at (r - 1) 360 / R
// degrees; a receiver without a row did not measure.
#pragma once

#include <string>

#include "map_files/measurement_file.h"

namespace map_files {

struct FresnelLayout {
    int transmitters = 36;
    int receivers = 72;
    double txRadius = 0.72;  // metres
    double rxRadius = 0.76;
};

// The rows as a measurement to calibrate: each value holds the total and the incident field, and
// the library maps each transmitter and frequency's incident field onto the model's by least
// squares over its receivers. Raises InputError "name:line:column: what" for a header of fewer
// than ten lines, a row that is not seven numbers, an index out of range, a frequency that is not
// a positive finite number, a value that is not finite, or a transmitter, receiver and frequency
// given twice; "name: what" for a file without rows.
MeasurementFile parseFresnel(const std::string& text, const std::string& name,
                             const FresnelLayout& layout);
// The same for the file at path, read when it is a regular file of at most kDataFileLimit bytes.
MeasurementFile readFresnelFile(const std::string& path, const FresnelLayout& layout);

}  // namespace map_files
