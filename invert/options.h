// The runner's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/physical_model/field_model.h"
#include "korvane/runs/reconstruct.h"
#include "map_files/fresnel_file.h"

namespace invert {

enum class DataFormat { csv, fresnel };
enum class Calibration { facing, leastSquares };

// Defaults are the workbench's values.
struct Options {
    std::optional<std::string> mapPath;  // none: the built-in object
    int iterations = 2000;               // iteration limit of either method
    // --iterations was given; without it a run on --data takes each method's own
    // (korvane::measurementIterations) per frequency.
    bool iterationsGiven = false;
    double wavelength = 0.25;
    int receivers = 25;  // measurement positions per incidence
    std::optional<std::uint64_t> seed;
    std::optional<double> snrDb;
    korvane::Method method = korvane::Method::search;
    bool measureOnly = false;  // --method none: only the measurement is synthesised
    bool dbim = false;         // --method dbim: gauss-newton with the tikhonov penalty
    // The names given to --method; several, --table or --repeat compare methods.
    std::vector<std::string> methods = {"search"};
    std::optional<std::string> table;
    std::optional<int> repeat;
    bool compares() const { return methods.size() > 1 || table || repeat; }
    korvane::Model model = korvane::Model::specified;
    std::optional<double> side, radius, upper;  // the physical model's; none: its defaults
    std::optional<std::string> dataMap;         // the physical model's measurement comes from it
    korvane::Regularization regularization = korvane::Regularization::tv;
    std::optional<double> lambda;  // none: chosen by the method
    int incidences = 5;            // V, at angles (0 ... V-1) 2 pi / V; 16 for the physical model
    std::optional<std::string> out, image, history, field;
    std::optional<int> threads;  // none: every core (or KORVANE_THREADS)
    // The physical model's further scene: frequencies in Hz (lengths then in metres), line sources
    // on a circle, the conductivity of MAP (S/m), and the loss's reconstruction.
    std::vector<double> frequencies;
    std::optional<double> txRadius;
    std::optional<std::string> sigmaMap, dataSigmaMap, outSigma;
    bool lossy = false;
    std::optional<double> upperLoss;
    bool joint = false;
    // A measurement from a file, inverted on an n x n mesh of a domain of side --side (metres)
    // centred at --centre, with no true map unless --truth gives one.
    std::optional<std::string> data, truth;
    // The same target's TE measurement beside the TM one of --data, inverted together.
    std::optional<std::string> dataTe;
    DataFormat dataFormat = DataFormat::csv;
    Calibration calibration = Calibration::facing;  // of a file in the laboratory layout
    // What the receivers measured; none: TM, or on --data the file's (TE when its name holds "TE",
    // as the laboratory's TE files are named).
    std::optional<korvane::Polarisation> polarisation;
    std::optional<int> mesh;
    double centreX = 0, centreY = 0;
    double txTurn = 0;  // degrees, of a measurement's transmitters against its receivers
    // With --data-format fresnel, what --transmitters, --receivers, --tx-radius and --rx-radius
    // give in place of the layout that the file settles.
    map_files::FresnelOverrides fresnelLayout;
    bool verbose = false;
    bool help = false;
};

// Accepts "--name value" and "--name=value", and at most one map file. Raises InputError with
// one line naming the option and what is wrong with its value, or with the options together.
Options parseOptions(int argc, const char* const argv[]);

// The text of --help.
std::string usage();

// The shortest text that reads back as the same double, as the user would write it.
std::string numberText(double value);

// The method of a name that --method accepts (dbim: gauss-newton); none and search both give
// the search.
korvane::Method methodNamed(const std::string& name);

}  // namespace invert
