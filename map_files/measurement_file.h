// The project's own measurement file, CSV: the header
//   frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im
// then one row per measured value: the frequency in Hz, the transmitter (source "plane" with the
// angle of its direction of travel, or "line" with its polar angle and its position), the
// receiver (its number from 1 and its position) and the scattered field, lengths in metres,
// every number in its shortest form that reads back as the same double. A receiver without a row
// did not measure that transmitter at that frequency.
#pragma once

#include <string>
#include <vector>

#include "korvane/korvane.h"

namespace map_files {

// A measurement as its file holds it, in the solver library's public terms: the transmitters in
// the order of their first row, the receivers by number, the frequencies rising and one value a
// row (the total and incident fields when it is to be calibrated, the scattered field otherwise).
struct MeasurementFile {
    std::vector<KorvaneTransmitter> transmitters;
    std::vector<double> xr, yr;
    std::vector<double> frequencies;
    std::vector<KorvaneMeasuredValue> values;
    int calibration = KORVANE_CALIBRATION_NONE;
    int polarisation = KORVANE_POLARISATION_TM;  // the receivers measured E_z, or E_theta in TE

    // The file's measurement as the library takes it, pointing into this object.
    KorvaneMeasurement View() const;
};

// Every transmitter turned about the origin by `radians` against the receivers: a line source's
// position and polar angle, a plane wave's direction of travel.
void turnTransmitters(MeasurementFile& measurement, double radians);

// Raises std::runtime_error when the file cannot be written.
void writeMeasurementFile(const std::string& path, const MeasurementFile& measurement);

// Raises InputError "name:line:column: what" for another header, a row that is not ten fields, a
// word where a number should be, a value that is not finite, a frequency that is not above 0, an
// unknown source, a receiver number below 1 or at two positions, or a value given twice;
// "name: what" for a file without rows, or receivers numbered with a gap.
MeasurementFile parseMeasurement(const std::string& text, const std::string& name);
// The same for the file at path, read when it is a regular file of at most kDataFileLimit bytes.
MeasurementFile readMeasurementFile(const std::string& path);

}  // namespace map_files
