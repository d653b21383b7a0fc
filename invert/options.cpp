#include "invert/options.h"

#include "korvane/korvane.h"
#include "korvane/runs/contrast_hopping.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/physical_model/physical_scene.h"
#include "korvane/runs/measurement_inversion.h"
#include "map_files/input_error.h"

namespace invert {

namespace {

using korvane::Method;
using korvane::Model;
using korvane::Regularization;

// What is wrong with an option's text, or "" when nothing is; CLI11 puts the option's name in
// front of it.
using Check = std::function<std::string(const std::string& text)>;

[[noreturn]] void fail(const std::string& what) {
    throw map_files::InputError("korvane-invert: " + what);
}

// The value of a text that is one number as a whole, in the C locale whatever the user's is.
template <typename Number>
std::optional<Number> numberIn(std::string_view text) {
    Number value{};
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

Check wholeNumberFrom(int lowest) {
    return [lowest](const std::string& text) -> std::string {
        const std::optional<int> value = numberIn<int>(text);
        if (!value) {
            return map_files::quotedText(text) + " is not a whole number";
        }
        if (*value < lowest) {
            return text + " is below the least value, " + std::to_string(lowest);
        }
        return {};
    };
}

std::string finiteNumber(const std::string& text) {
    const std::optional<double> value = numberIn<double>(text);
    if (!value) {
        return map_files::quotedText(text) + " is not a number";
    }
    if (!std::isfinite(*value)) {
        return map_files::quotedText(text) + " is not a finite number";
    }
    return {};
}

std::string finiteNumberAboveZero(const std::string& text) {
    if (std::string why = finiteNumber(text); !why.empty()) {
        return why;
    }
    return *numberIn<double>(text) > 0 ? "" : text + " is not above 0";
}

std::string finiteNumberAboveOne(const std::string& text) {
    if (std::string why = finiteNumber(text); !why.empty()) {
        return why;
    }
    return *numberIn<double>(text) > 1 ? "" : text + " is not above 1";
}

std::string seedNumber(const std::string& text) {
    return numberIn<std::uint64_t>(text)
               ? ""
               : map_files::quotedText(text) + " is not a whole number from 0 to 2^64-1";
}

std::string autoOrFiniteNumberAboveZero(const std::string& text) {
    if (text == "auto") {
        return {};
    }
    const std::optional<double> value = numberIn<double>(text);
    if (!value || !std::isfinite(*value) || *value <= 0) {
        return map_files::quotedText(text) + " is neither auto nor a finite number above 0";
    }
    return {};
}

// The items of a comma-separated list, empty ones included.
std::vector<std::string> itemsOf(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos;
         start = comma + 1) {
        items.push_back(text.substr(start, comma - start));
    }
    items.push_back(text.substr(start));
    return items;
}

// Two finite numbers separated by a comma.
std::string finitePair(const std::string& text) {
    const std::vector<std::string> items = itemsOf(text);
    for (const std::string& item : items) {
        const std::optional<double> value = numberIn<double>(item);
        if (items.size() != 2 || !value || !std::isfinite(*value)) {
            return map_files::quotedText(text) + " is not two finite numbers X,Y";
        }
    }
    return {};
}

// A comma-separated list of frequencies in Hz, each a finite number above 0, none twice.
std::string frequencyList(const std::string& text) {
    std::vector<double> seen;
    for (const std::string& item : itemsOf(text)) {
        const std::optional<double> value = numberIn<double>(item);
        if (!value || !std::isfinite(*value) || *value <= 0) {
            return map_files::quotedText(item) +
                   " is not a frequency in Hz (a finite number above 0)";
        }
        if (std::find(seen.begin(), seen.end(), *value) != seen.end()) {
            return item + " is given twice";
        }
        seen.push_back(*value);
    }
    return {};
}

std::vector<double> frequenciesIn(const std::string& text) {
    std::vector<double> frequencies;
    for (const std::string& item : itemsOf(text)) {
        frequencies.push_back(*numberIn<double>(item));
    }
    return frequencies;
}

// An option that takes a number: `target` (a number or an optional one) gets the value of a text
// that `check` passes.
template <typename Number, typename Target>
CLI::Option* addNumber(CLI::App& app, const std::string& name, Target& target, const Check& check,
                       const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [&target](const std::string& text) { target = *numberIn<Number>(text); }, help)
        ->check(check);
}

template <typename Enum>
using Names = std::vector<std::pair<std::string, Enum>>;

// Passes one of the names.
Check oneOf(const std::vector<std::string>& names) {
    return [names](const std::string& text) -> std::string {
        std::string list;
        for (const std::string& known : names) {
            if (text == known) {
                return {};
            }
            list += (list.empty() ? "" : ", ") + known;
        }
        return map_files::quotedText(text) + " is not one of " + list;
    };
}

// The names of --method: one, or several to compare (each a method that makes a permittivity
// map, none twice).
const char* const kDataMethods =
    "--method: a measurement file is inverted by gauss-newton, dbim, born, bim, csi, mr-csi or "
    "som (or imaged by backpropagation or lsm)";

const std::vector<std::string> kMethodNames{"search", "gauss-newton", "dbim", "backpropagation",
                                            "born",   "bim",          "csi",  "mr-csi",
                                            "som",    "lsm",          "none"};

std::string methodList(const std::string& text) {
    const std::vector<std::string> names = itemsOf(text);
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        if (const std::string why = oneOf(kMethodNames)(name); !why.empty()) {
            return why;
        }
        if (names.size() > 1 && (name == "none" || name == "lsm")) {
            return name + " makes no permittivity map to compare; give it alone";
        }
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return name + " is given twice";
        }
        seen.push_back(name);
    }
    return {};
}

// An option that takes one of the names of an enumeration's values.
template <typename Enum>
CLI::Option* addChoice(CLI::App& app, const std::string& name, Enum& target,
                       const Names<Enum>& names, const std::string& help) {
    std::vector<std::string> known;
    for (const auto& [text, value] : names) {
        known.push_back(text);
    }
    const auto set = [&target, names](const std::string& text) {
        for (const auto& [known, value] : names) {
            if (text == known) {
                target = value;
            }
        }
    };
    return app.add_option_function<std::string>(name, set, help)->check(oneOf(known));
}

CLI::Option* addPath(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                     const std::string& help) {
    return app.add_option_function<std::string>(
        name, [&target](const std::string& text) { target = text; }, help);
}

// The whole command line, writing into `o`; its help is the runner's --help.
void describe(CLI::App& app, Options& o) {
    app.description(
        "Runs one inversion: synthesises the field that the map MAP scatters, then reconstructs\n"
        "the map that explains it by the chosen method, and reports how good the reconstruction\n"
        "is: the permittivity errors against MAP's cells and the data misfit of the chosen\n"
        "model. --method none only synthesises the field.\n");
    app.set_help_flag();
    app.allow_extras();  // unknown options and a second map file get the runner's own messages
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(25);
    app.get_formatter()->label("OPTIONS", "options");

    addPath(app, "MAP", o.mapPath,
            "a text file of N lines of N relative permittivities (finite, above 0),\n"
            "separated by commas or blanks: the first line is the top row of the mesh,\n"
            "the first number of a line its left column. Without MAP the runner\n"
            "inverts a built-in 4 x 4 mesh whose middle 2 x 2 cells are 2.")
        ->type_name("");
    addNumber<int>(app, "--iterations", o.iterations, wholeNumberFrom(2),
                   "iteration limit of either method; the search runs at most N - 1\n"
                   "generations (default 2000, at least 2). On --data, per frequency (default\n" +
                       std::to_string(korvane::measurementIterations(Method::gaussNewton)) +
                       " for gauss-newton, dbim and bim, " +
                       std::to_string(korvane::measurementIterations(Method::csi)) +
                       " for csi, mr-csi and som)")
        ->type_name("N");
    addNumber<double>(app, "--wavelength", o.wavelength, finiteNumberAboveZero,
                      "wavelength; in the specified model also the side of the domain and the\n"
                      "radius of the receiver circle (default 0.25)")
        ->type_name("L");
    addNumber<int>(app, "--receivers", o.receivers, wholeNumberFrom(2),
                   "measurement positions per incidence (default 25, at least 2); with\n"
                   "--data-format fresnel, the receiver positions of the file's circle\n"
                   "(default: the file's layout, see --transmitters)")
        ->type_name("M");
    addNumber<int>(app, "--incidences", o.incidences, wholeNumberFrom(1),
                   "plane-wave incidences, at angles (0 ... V-1) 2 pi / V; more views make the\n"
                   "problem better posed (default 5; 16 with --model physical; at least 1)")
        ->type_name("V");
    addNumber<std::uint64_t>(app, "--seed", o.seed, seedNumber,
                             "seed of the random numbers, 0 to 2^64-1 (default: a fresh one,\n"
                             "printed)")
        ->type_name("S");
    addNumber<double>(app, "--snr", o.snrDb, finiteNumber,
                      "add complex white Gaussian noise to the measurement at this\n"
                      "signal-to-noise ratio in dB (noise power relative to the mean power of\n"
                      "the field); default none")
        ->type_name("DB");
    app.add_option_function<std::string>(
           "--method",
           [&o](const std::string& text) {
               o.methods = itemsOf(text);
               o.measureOnly = text == "none";
               o.dbim = o.methods.front() == "dbim";
               o.method = methodNamed(o.methods.front());
           },
           "search: the population-based stochastic search (the default);\n"
           "gauss-newton: regularised Gauss-Newton, deterministic, for larger meshes;\n"
           "dbim: the distorted Born iterative method, gauss-newton with the tikhonov\n"
           "penalty;\n"
           "backpropagation: the physical model's closed-form first guess, no iteration;\n"
           "born: the Born approximation, Tikhonov-regularised (weight at the L-curve's\n"
           "corner);\n"
           "bim: the Born iterative method;\n"
           "csi: contrast source inversion; mr-csi: its multiplicatively regularised form;\n"
           "som: the subspace optimisation method;\n"
           "lsm: the linear sampling method, an indicator of where the object is (1 inside,\n"
           "near 0 away from it; not a permittivity), physical model;\n"
           "none: only synthesise the measurement and write it to --field.\n"
           "All but search and gauss-newton work on the physical model only;\n"
           "backpropagation and born take one frequency, bim, csi, mr-csi and som\n"
           "hop through several as gauss-newton does, lsm combines the indicators of\n"
           "several into one. Several names, comma-separated\n"
           "(e.g. gauss-newton,csi,som), compare the methods on the same measurement:\n"
           "a table of their metrics and time, --table and --image; on --data the\n"
           "permittivity and object errors and the picture need --truth")
        ->check(methodList)
        ->type_name("NAME");
    addChoice(app, "--model", o.model,
              Names<Model>{{"specified", Model::specified}, {"physical", Model::physical}},
              "specified: the workbench's model (the default), inverted by either method;\n"
              "physical: the full scattering equation over a square domain of side\n"
              "--side with M receivers on a circle of radius --radius, the same for every\n"
              "incidence; inverted by gauss-newton")
        ->type_name("NAME");
    addNumber<double>(app, "--side", o.side, finiteNumberAboveZero,
                      "the physical model's domain side, in the unit of --wavelength (metres\n"
                      "with --frequencies); default one wavelength. With the default\n"
                      "--wavelength 0.25, --side 1 is four wavelengths: give --wavelength 1 to\n"
                      "count lengths in wavelengths")
        ->type_name("L");
    addNumber<double>(app, "--radius", o.radius, finiteNumberAboveZero,
                      "the physical model's receiver circle, outside the domain: above\n"
                      "side / sqrt(2), in the unit of --side (default three wavelengths)")
        ->type_name("R");
    app.add_option_function<std::string>(
           "--frequencies", [&o](const std::string& text) { o.frequencies = frequenciesIn(text); },
           "the physical model's frequencies in Hz, comma-separated (e.g. 2e9,4e9): lengths\n"
           "are then in metres and --wavelength is not used; several are inverted one\n"
           "after the other from low to high (see --joint) (default: one frequency,\n"
           "lengths in the unit of --wavelength)")
        ->check(frequencyList)
        ->type_name("LIST");
    app.add_flag("--joint", o.joint,
                 "invert several frequencies all at once, each weighted by its own norm,\n"
                 "instead of one after the other from low to high, each starting from the\n"
                 "last one's map (the default, hopping, which avoids the wrong minima of\n"
                 "objects larger than a wavelength)");
    addNumber<double>(app, "--tx-radius", o.txRadius, finiteNumberAboveZero,
                      "line sources, E_inc = -(j/4) H0(2)(k0 |r - r_t|), on a circle of this\n"
                      "radius at the incidence angles, outside the domain, in the unit of\n"
                      "--side (default: plane waves); with --data-format fresnel, the\n"
                      "transmitters' circle in metres (default: the file's layout)")
        ->type_name("R");
    addPath(app, "--sigma-map", o.sigmaMap,
            "MAP's conductivity in S/m, a map of MAP's mesh and format (values at least\n"
            "0); needs --frequencies. For one frequency MAP's cells may be complex\n"
            "instead: 2.5-0.8j is eps' - j eps''")
        ->type_name("FILE");
    addPath(app, "--data-sigma-map", o.dataSigmaMap,
            "the conductivity in S/m of --data-map's mesh; needs --frequencies")
        ->type_name("FILE");
    app.add_flag("--lossy", o.lossy,
                 "Gauss-Newton also reconstructs the loss: the conductivity with\n"
                 "--frequencies, eps'' otherwise (default: held at 0)");
    addNumber<double>(app, "--upper-loss", o.upperLoss, finiteNumberAboveZero,
                      "with --lossy, the loss's upper bound as eps'' at the lowest frequency\n"
                      "(default 2)")
        ->type_name("U");
    addPath(app, "--out-sigma", o.outSigma,
            "with --lossy, write the reconstructed loss to FILE in the format of MAP: the\n"
            "conductivity in S/m with --frequencies, eps'' otherwise")
        ->type_name("FILE");
    addNumber<double>(app, "--upper", o.upper, finiteNumberAboveOne,
                      "the physical model's upper bound of the permittivity, above 1 (default 4)")
        ->type_name("U");
    addPath(app, "--data-map", o.dataMap,
            "synthesise the physical model's measurement from this map file (any mesh,\n"
            "the same domain); the inversion still runs on MAP's mesh and the metrics\n"
            "compare with MAP")
        ->type_name("FINE");
    addChoice(
        app, "--regularization", o.regularization,
        Names<Regularization>{{"tv", Regularization::tv}, {"tikhonov", Regularization::tikhonov}},
        "Gauss-Newton's regulariser: tv, smoothed total variation (the default), or\n"
        "tikhonov, towards the background 1")
        ->type_name("NAME");
    app.add_option_function<std::string>(
           "--lambda",
           [&o](const std::string& text) {
               o.lambda = text == "auto" ? std::nullopt : numberIn<double>(text);
           },
           "Gauss-Newton's regularisation weight: auto (the default: chosen from\n"
           "the noise level when --snr gives it, otherwise by the method) or a\n"
           "finite number above 0")
        ->check(autoOrFiniteNumberAboveZero)
        ->type_name("W");
    addPath(app, "--data", o.data,
            "invert this measurement file instead of synthesising one: the physical model\n"
            "with Gauss-Newton, lengths in metres, no true map (see --truth); needs --mesh\n"
            "and --side. Several frequencies hop from low to high, 5 iterations each by\n"
            "default, all but the last on the mesh that their wavelength needs. --snr gives\n"
            "the file's noise level; without it Gauss-Newton estimates each frequency's\n"
            "from the data")
        ->type_name("FILE");
    addPath(app, "--data-te", o.dataTe,
            "with --data (TM), the same target's TE measurement in the same layout and\n"
            "format: Gauss-Newton, DBIM, CSI or MR-CSI inverts both together, each\n"
            "polarisation's data relative to its own norm")
        ->type_name("FILE");
    addChoice(app, "--data-format", o.dataFormat,
              Names<DataFormat>{{"csv", DataFormat::csv}, {"fresnel", DataFormat::fresnel}},
              "csv: the file that --field writes (the default); fresnel: the laboratory\n"
              "layout of rows \"transmitter receiver frequency_GHz Re(total) Im(total)\n"
              "Re(incident) Im(incident)\" after 10 header lines or none, calibrated\n"
              "against the model's incident field (see --calibration, --transmitters)")
        ->type_name("NAME");
    addChoice(app, "--calibration", o.calibration,
              Names<Calibration>{{"facing", Calibration::facing},
                                 {"least-squares", Calibration::leastSquares}},
              "with --data-format fresnel, how each transmitter and frequency is calibrated:\n"
              "facing (the default): by the one receiver facing the transmitter, along the\n"
              "horns' axis; least-squares: over all its receivers, for antennas without a\n"
              "pattern")
        ->type_name("NAME");
    addChoice(app, "--polarisation", o.polarisation,
              Names<std::optional<korvane::Polarisation>>{{"tm", korvane::Polarisation::tm},
                                                          {"te", korvane::Polarisation::te}},
              "what the receivers measure: tm, the electric field along the cylinders'\n"
              "axis (the default); te, the magnetic field along it, the receivers measuring\n"
              "the electric field along their circle. A synthesised te run takes --model\n"
              "physical; with --data the file's: te when its name holds \"TE\". TE data are\n"
              "inverted by gauss-newton, dbim, csi or mr-csi")
        ->type_name("NAME");
    addNumber<int>(app, "--mesh", o.mesh, wholeNumberFrom(1),
                   "with --data, the cells per side of the reconstruction")
        ->type_name("N");
    app.add_option_function<std::string>(
           "--centre",
           [&o](const std::string& text) {
               const std::vector<std::string> items = itemsOf(text);
               o.centreX = *numberIn<double>(items[0]);
               o.centreY = *numberIn<double>(items[1]);
           },
           "with --data, the domain's centre in metres (default 0,0)")
        ->check(finitePair)
        ->type_name("X,Y");
    addNumber<double>(app, "--tx-turn", o.txTurn, finiteNumber,
                      "with --data, turn the transmitters by DEG degrees about the origin\n"
                      "against the receivers, before the calibration (default 0; inversions\n"
                      "of the laboratory's 2001 files have used -2.5)")
        ->type_name("DEG");
    addNumber<int>(app, "--transmitters", o.fresnelLayout.transmitters, wholeNumberFrom(1),
                   "with --data-format fresnel, the line sources on the --tx-radius circle,\n"
                   "every 360 / T degrees. The file settles its layout: the highest\n"
                   "transmitter number is T; receivers numbered up to 72 are the 2001\n"
                   "campaign's (--receivers 72, --tx-radius 0.72, --rx-radius 0.76), up to\n"
                   "360 the 2005 campaign's (--receivers 360, both radii 1.67); each of the\n"
                   "four given overrides the file's")
        ->type_name("T");
    addNumber<double>(app, "--rx-radius", o.fresnelLayout.rxRadius, finiteNumberAboveZero,
                      "with --data-format fresnel, the receivers' circle in metres")
        ->type_name("R");
    addPath(app, "--truth", o.truth,
            "with --data, the true map (of --mesh cells a side): the picture shows it beside\n"
            "the reconstruction and the permittivity errors are printed")
        ->type_name("MAP");
    addPath(app, "--out", o.out, "write the reconstructed map to FILE, in the format of MAP")
        ->type_name("FILE");
    addPath(app, "--image", o.image,
            "write a PNG with the object (left) and the reconstruction (right); comparing\n"
            "methods, the object and every reconstruction on one scale, each labelled")
        ->type_name("FILE");
    addPath(app, "--table", o.table,
            "comparing methods, write their table as CSV: per method the runs, and the\n"
            "mean and spread (standard deviation over --repeat) of iterations, time, data\n"
            "misfit, permittivity errors, position and shape errors")
        ->type_name("FILE");
    addNumber<int>(app, "--repeat", o.repeat, wholeNumberFrom(1),
                   "comparing methods, run each K times, with the noise of seeds S, S + 1, ...\n"
                   "(S from --seed), and report the mean and spread")
        ->type_name("K");
    addPath(app, "--field", o.field,
            "write the measurement (after noise, if any) as CSV. The specified model: a\n"
            "header row \"incidence,angle,receiver,x,y,re,im\", then one row per incidence\n"
            "and receiver, counted from 1, with the incidence angle in radians and the\n"
            "receiver's position. The physical model: the file that --data reads, header\n"
            "\"frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im\", one row per measured\n"
            "value (frequency in Hz; source plane or line, with a line source's position)")
        ->type_name("FILE");
    addPath(app, "--history", o.history,
            "write the run's history as CSV; the first line is \"# seed=S\". The search:\n"
            "generation, the generation's best score and the best score so far;\n"
            "Gauss-Newton: iteration, relative data misfit, penalty, lambda, objective")
        ->type_name("FILE");
    addNumber<int>(app, "--threads", o.threads, wholeNumberFrom(1),
                   "threads the run computes on (default: every core, or KORVANE_THREADS);\n"
                   "the results are the same bit for bit whatever the number. For sweeps that\n"
                   "start several runs at once, cores / runs each")
        ->type_name("T");
    app.add_flag("--verbose", o.verbose,
                 "also print the solver's end summary (i, best score, map) on standard error");
    app.add_flag("-h,--help", o.help, "show this text");

    app.footer(
        "The same map, options and seed give the same output files, byte for byte. Every output\n"
        "path is checked before the run starts. On a terminal a progress line shows the\n"
        "generation or iteration, how far the run has come and the elapsed and remaining time.\n"
        "Ctrl+C stops the run after the current generation or iteration and still writes the\n"
        "outputs (exit status 130). Exit status: 0 done, 1 the run failed, 2 bad input (the\n"
        "message names the option and its value, or the file, line and column).");
}

// What CLI11 left over: an option it does not know, or a second map file.
void refuseExtras(const std::vector<std::string>& extras, const std::optional<std::string>& map) {
    for (const std::string& arg : extras) {
        if (arg.starts_with("-") && arg != "-") {
            fail("unknown option " + map_files::quotedText(arg.substr(0, arg.find('='))) +
                 "; see --help");
        }
    }
    if (!extras.empty()) {
        const auto whole = std::string_view::npos;
        fail("more than one map file: " + map_files::quotedText(map.value_or(""), whole) + " and " +
             map_files::quotedText(extras.front(), whole));
    }
}

// Options that do not go together, or a receiver circle that does not enclose the domain.
void refuseConflicts(const Options& o) {
    const bool physical = o.model == Model::physical;
    const std::vector<std::pair<const char*, bool>> physicalOnly{
        {"--side", o.side.has_value()},
        {"--radius", o.radius.has_value()},
        {"--upper", o.upper.has_value()},
        {"--data-map", o.dataMap.has_value()},
        {"--frequencies", !o.frequencies.empty()},
        {"--joint", o.joint},
        {"--tx-radius", o.txRadius.has_value()},
        {"--sigma-map", o.sigmaMap.has_value()},
        {"--data-sigma-map", o.dataSigmaMap.has_value()},
        {"--lossy", o.lossy},
        {"--upper-loss", o.upperLoss.has_value()},
        {"--out-sigma", o.outSigma.has_value()}};
    for (const auto& [name, given] : physicalOnly) {
        if (given && !physical) {
            fail(std::string(name) + ": only the physical model takes it; add --model physical");
        }
    }
    if (physical && !o.measureOnly && o.method == Method::search) {
        fail("--model: physical is inverted by --method gauss-newton (or none), not search");
    }
    if (!physical && o.method != Method::search && o.method != Method::gaussNewton) {
        fail(
            "--method: all methods but search, gauss-newton and dbim work on the physical "
            "model; add --model physical");
    }
    const std::vector<std::pair<const char*, bool>> reconstructionOnly{
        {"--out", o.out.has_value()},
        {"--image", o.image.has_value()},
        {"--history", o.history.has_value()},
        {"--out-sigma", o.outSigma.has_value()}};
    for (const auto& [name, given] : reconstructionOnly) {
        if (given && o.measureOnly) {
            fail(std::string(name) + ": --method none makes no reconstruction to write");
        }
    }
    if (o.joint && (o.method == Method::backpropagation || o.method == Method::linearSampling)) {
        fail(
            "--joint: backpropagation and lsm are closed forms (lsm combines its frequencies' "
            "indicators); only gauss-newton inverts the frequencies jointly");
    }
    if (o.measureOnly && !o.field) {
        fail("--method: none only writes the measurement, and --field FILE is not given");
    }
    if (o.sigmaMap && o.frequencies.empty()) {
        fail(
            "--sigma-map: a conductivity needs --frequencies; for one frequency in the unit of "
            "--wavelength write MAP's lossy cells as eps' - j eps'', e.g. 2.5-0.8j");
    }
    if (o.dataSigmaMap && (o.frequencies.empty() || !o.dataMap)) {
        fail(
            "--data-sigma-map: the conductivity of --data-map needs --data-map and "
            "--frequencies");
    }
    if ((o.outSigma || o.upperLoss) && !o.lossy) {
        fail(std::string(o.outSigma ? "--out-sigma" : "--upper-loss") +
             ": the loss is reconstructed only with --lossy");
    }
    if (physical && !o.data) {
        const double wavelength =
            o.frequencies.empty()
                ? o.wavelength
                : korvane::kSpeedOfLight /
                      *std::min_element(o.frequencies.begin(), o.frequencies.end());
        const double side = o.side.value_or(wavelength);
        const double radius = o.radius.value_or(3 * wavelength);
        const double corner = side / std::sqrt(2.0);
        if (!(radius > corner)) {
            fail("--radius: " + numberText(radius) + (o.radius ? "" : " (three wavelengths)") +
                 " lies inside the domain of side " + numberText(side) +
                 ": the receivers' circle needs a radius above " + numberText(corner));
        }
        if (o.txRadius && !(*o.txRadius > corner)) {
            fail("--tx-radius: " + numberText(*o.txRadius) + " lies inside the domain of side " +
                 numberText(side) + ": the sources' circle needs a radius above " +
                 numberText(corner));
        }
    }
}

// Gauss-Newton (and DBIM), CSI and MR-CSI: the methods that invert TE data, alone or with TM's.
bool invertsTe(Method method) {
    return method == Method::gaussNewton || korvane::hasTeForm(method);
}

// The methods that cannot invert TE data are refused: the run's, or each one a comparison makes.
void refuseMethodsWithoutTeForm(const Options& o) {
    for (const std::string& name : o.methods) {
        const Method method = o.compares() ? methodNamed(name) : o.method;
        if (!invertsTe(method)) {
            fail("--method " + name +
                 ": TE data are inverted by gauss-newton, dbim, csi or mr-csi; it has no TE form");
        }
    }
}

// A synthesised TE run: the physical model's field in TE, inverted by a method that has a TE form.
void refuseTeSynthesis(const Options& o) {
    if (o.model != Model::physical) {
        fail(
            "--polarisation te: the specified model has no polarisation; a TE run takes --model "
            "physical");
    }
    if (!o.measureOnly) {
        refuseMethodsWithoutTeForm(o);
    }
}

// A run on a measurement file: the physical model with Gauss-Newton, the laboratory layout's
// values that the user gave, the method's own iterations per frequency unless --iterations gives
// them, and none of the options of a synthesised measurement.
void settleData(const CLI::App& app, Options& o) {
    const std::vector<std::pair<const char*, bool>> dataOnly{
        {"--data-format", app.count("--data-format") > 0},
        {"--calibration", app.count("--calibration") > 0},
        {"--mesh", o.mesh.has_value()},
        {"--centre", app.count("--centre") > 0},
        {"--tx-turn", app.count("--tx-turn") > 0},
        {"--transmitters", o.fresnelLayout.transmitters.has_value()},
        {"--rx-radius", o.fresnelLayout.rxRadius.has_value()},
        {"--truth", o.truth.has_value()},
        {"--data-te", o.dataTe.has_value()}};
    if (!o.data) {
        if (o.polarisation == korvane::Polarisation::te) {
            refuseTeSynthesis(o);
        }
        for (const auto& [name, given] : dataOnly) {
            if (given) {
                fail(std::string(name) + ": only a run on a measurement file takes it; add --data");
            }
        }
        return;
    }
    const std::vector<std::pair<const char*, bool>> synthesisOnly{
        {"MAP", o.mapPath.has_value()},
        {"--data-map", o.dataMap.has_value()},
        {"--sigma-map", o.sigmaMap.has_value()},
        {"--data-sigma-map", o.dataSigmaMap.has_value()},
        {"--wavelength", app.count("--wavelength") > 0},
        {"--radius", o.radius.has_value()},
        {"--incidences", app.count("--incidences") > 0},
        {"--field", o.field.has_value()},
        {"--model", app.count("--model") > 0}};
    for (const auto& [name, given] : synthesisOnly) {
        if (given) {
            fail(std::string(name) + ": a run on --data takes its scene from the file; leave " +
                 name + " out");
        }
    }
    if (app.count("--method") > 0 && (o.method == Method::search || o.measureOnly)) {
        fail(kDataMethods);
    }
    if (!o.mesh || !o.side) {
        fail(std::string(o.mesh ? "--side" : "--mesh") +
             ": a run on --data needs the reconstruction's --mesh N and --side L (metres)");
    }
    if (o.dataFormat == DataFormat::csv && app.count("--calibration") > 0) {
        fail(
            "--calibration: csv files hold the scattered field; only --data-format fresnel is "
            "calibrated");
    }
    if (o.dataFormat == DataFormat::csv &&
        (o.fresnelLayout.transmitters || o.fresnelLayout.rxRadius || o.txRadius ||
         app.count("--receivers") > 0)) {
        fail(
            "--data-format: csv files hold their own transmitters and receivers; the layout "
            "options are for --data-format fresnel");
    }
    o.model = Model::physical;
    if (app.count("--method") == 0) {
        o.method = Method::gaussNewton;
    }
    if (!o.polarisation) {
        o.polarisation =
            std::filesystem::path(*o.data).filename().string().find("TE") != std::string::npos
                ? korvane::Polarisation::te
                : korvane::Polarisation::tm;
    }
    if (o.dataTe && (o.polarisation == korvane::Polarisation::te || !invertsTe(o.method) ||
                     o.joint || o.lossy || o.compares())) {
        fail(
            "--data-te: the TE file goes with the TM one of --data, inverted by one gauss-newton, "
            "dbim, csi or mr-csi run that hops through the frequencies, without --joint or "
            "--lossy");
    }
    if (o.polarisation == korvane::Polarisation::te) {
        refuseMethodsWithoutTeForm(o);
    }
    if (app.count("--receivers") > 0) {
        o.fresnelLayout.receivers = o.receivers;
    }
    o.fresnelLayout.txRadius = o.txRadius;
    o.iterationsGiven = app.count("--iterations") > 0;
    if (!o.iterationsGiven) {
        o.iterations = korvane::measurementIterations(o.method);
    }
}

}  // namespace

std::string numberText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

// A comparison writes a table and a picture, not one run's outputs. A measurement file has one
// noise draw, and its picture needs the truth.
void refuseInComparison(const CLI::App& app, const Options& o) {
    for (const char* name : {"--out", "--out-sigma", "--field", "--history"}) {
        if (app.count(name) > 0) {
            fail(std::string(name) + ": a comparison of methods writes --table and --image only");
        }
    }
    if (o.data && o.repeat) {
        fail("--repeat: a measurement file holds one noise draw; leave --repeat out");
    }
    if (o.data && o.image && !o.truth) {
        fail("--image: comparing methods on --data draws the truth beside them; add --truth MAP");
    }
    if (o.data && std::find(o.methods.begin(), o.methods.end(), "search") != o.methods.end()) {
        fail(kDataMethods);
    }
    if (o.methods.size() > 1 && (app.count("--regularization") > 0 || app.count("--lambda") > 0)) {
        fail(std::string(app.count("--lambda") > 0 ? "--lambda" : "--regularization") +
             ": comparing methods, each takes its own");
    }
}

Options parseOptions(int argc, const char* const argv[]) {
    Options options;
    CLI::App app("", "korvane-invert");
    describe(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        fail(e.what());
    }
    refuseExtras(app.remaining(), options.mapPath);
    if (!options.help) {
        settleData(app, options);
    }
    if (!options.help && app.count("--wavelength") > 0 && !options.frequencies.empty()) {
        fail(
            "--wavelength: with --frequencies the wavelengths are c / f and lengths are in "
            "metres; give one or the other");
    }
    if (!options.help) {
        refuseConflicts(options);
    }
    if (options.compares()) {
        refuseInComparison(app, options);
    }
    if (options.dbim && app.count("--regularization") > 0 &&
        options.regularization != Regularization::tikhonov) {
        fail("--regularization: dbim is gauss-newton with the tikhonov penalty");
    }
    if (options.dbim) {
        options.regularization = Regularization::tikhonov;
    }
    // The physical model's receivers stay put, so its views come from all round.
    if (options.model == Model::physical && app.count("--incidences") == 0) {
        options.incidences = KORVANE_PHYSICAL_INCIDENCES;
    }
    return options;
}

Method methodNamed(const std::string& name) {
    static const std::vector<std::pair<std::string, Method>> methods{
        {"gauss-newton", Method::gaussNewton},
        {"dbim", Method::gaussNewton},
        {"backpropagation", Method::backpropagation},
        {"lsm", Method::linearSampling},
        {"born", Method::born},
        {"bim", Method::bornIterative},
        {"csi", Method::csi},
        {"mr-csi", Method::mrCsi},
        {"som", Method::som}};
    for (const auto& [text, method] : methods) {
        if (text == name) {
            return method;
        }
    }
    return Method::search;
}

std::string usage() {
    Options options;
    CLI::App app("", "korvane-invert");
    describe(app, options);
    return app.help();
}

}  // namespace invert
