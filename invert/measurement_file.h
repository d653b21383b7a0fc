// The project's own measurement file, CSV: the header
//   frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im
// then one row per measured value: the frequency in Hz, the transmitter (source "plane" with the
// angle of its direction of travel, or "line" with its polar angle and its position), the
// receiver (its number from 1 and its position) and the scattered field, lengths in metres,
// every number in its shortest form that reads back as the same double. A receiver without a row
// did not measure that transmitter at that frequency.
#pragma once

#include <string>

#include "korvane/physical_model/measurement.h"

namespace invert {

// Raises std::runtime_error when the file cannot be written.
void writeMeasurementFile(const std::string& path, const korvane::Measurement& measurement);

// Raises InputError "name:line:column: what" for another header, a row that is not ten fields, a
// word where a number should be, a value that is not finite, a frequency that is not above 0, an
// unknown source, a receiver number below 1 or at two positions, or a value given twice;
// "name: what" for a file without rows.
korvane::Measurement parseMeasurement(const std::string& text, const std::string& name);
korvane::Measurement readMeasurementFile(const std::string& path);

}  // namespace invert
