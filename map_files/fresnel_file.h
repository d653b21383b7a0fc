// Measurement files in the layout of the usual public 2-D laboratory database (the Institut
// Fresnel's campaigns of 2001 and 2005): ten header lines or none, then rows "transmitter receiver
// frequency_GHz Re(total) Im(total) Re(incident) Im(incident)", indices from 1, time dependence
// exp(j omega t). The transmitters are line sources on a circle at (t - 1) 360 / T degrees, the
// receivers on a circle at (r - 1) 360 / R degrees; a receiver without a row did not measure.
//
// The file settles its layout: receivers numbered up to 72 are the 2001 campaign's (72 positions
// on 0.76 m, the transmitters on 0.72 m), up to 360 the 2005 campaign's (360 positions, both
// circles 1.67 m); T is the file's highest transmitter number. What the user gives in its place
// overrides it value by value.
#pragma once

#include <optional>
#include <string>

#include "map_files/input_error.h"
#include "map_files/measurement_file.h"

namespace map_files {

struct FresnelLayout {
    int transmitters = 0;
    int receivers = 0;
    double txRadius = 0;  // metres
    double rxRadius = 0;
};

// What the user gave in place of the file's layout; each value not given comes from the file.
struct FresnelOverrides {
    std::optional<int> transmitters, receivers;
    std::optional<double> txRadius, rxRadius;
};

// A file as read: the rows as a measurement to calibrate (each value holds the total and the
// incident field), the layout chosen, and what the file holds of it.
struct FresnelFile {
    MeasurementFile measurement;
    FresnelLayout layout;
    bool header = false;         // the file began with its 10 header lines
    int transmittersInFile = 0;  // transmitters with at least one row
    // The fewest and the most receivers that measured one transmitter at one frequency.
    int fewestMeasured = 0, mostMeasured = 0;
};

// "layout: 8 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 241 measured per
// transmitter", with "(4 in the file)" after the transmitters when some have no row, and
// "45 to 49 measured" when the count varies.
std::string layoutLine(const FresnelFile& file);

// A file whose receivers fit neither campaign (one numbered above 360) when the user did not give
// every value that the file cannot settle: its message names the row; the flags say which of the
// values are still to be given, for the caller to name them as its user gives them.
class FresnelLayoutUnknown : public InputError {
  public:
    FresnelLayoutUnknown(const std::string& what, bool receivers, bool txRadius, bool rxRadius)
        : InputError(what),
          needsReceivers(receivers),
          needsTxRadius(txRadius),
          needsRxRadius(rxRadius) {}

    bool needsReceivers, needsTxRadius, needsRxRadius;

    // The message with the values still to be given named as the caller's user gives them:
    // "...; give --receivers, --tx-radius and --rx-radius".
    std::string namingWhatToGive(const std::string& receivers, const std::string& txRadius,
                                 const std::string& rxRadius) const;
};

// The file with its header or without it, told apart by content: a header line is not seven
// numbers. Raises InputError "name:line:column: what" for a header that is not 10 lines, a row
// that is not seven numbers (the first one's message says that it was taken as a row), an index
// that is not a whole number from 1 (to the count given, or 10000), a frequency that is not a
// positive finite number, a value that is not finite, or a transmitter, receiver and frequency
// given twice; FresnelLayoutUnknown as above; "name: what" for a file without rows.
FresnelFile parseFresnel(const std::string& text, const std::string& name,
                         const FresnelOverrides& given = {});
// The same for the file at path, read when it is a regular file of at most kDataFileLimit bytes.
FresnelFile readFresnelFile(const std::string& path, const FresnelOverrides& given = {});

}  // namespace map_files
