#include "invert/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "invert/input_error.h"

namespace invert {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw InputError("korvane-invert: " + what);
}

template <typename Number>
Number parseNumber(std::string_view option, std::string_view text, const char* kind) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        fail(std::string(option) + ": '" + std::string(text) + "' is not " + kind);
    }
    return value;
}

int wholeNumberFrom(std::string_view option, std::string_view text, int lowest) {
    const int value = parseNumber<int>(option, text, "a whole number");
    if (value < lowest) {
        fail(std::string(option) + ": " + std::string(text) + " is below the least value, " +
             std::to_string(lowest));
    }
    return value;
}

double finiteNumberFrom(std::string_view option, std::string_view text) {
    const double value = parseNumber<double>(option, text, "a number");
    if (!std::isfinite(value)) {
        fail(std::string(option) + ": '" + std::string(text) + "' is not a finite number");
    }
    return value;
}

using Setter = std::function<void(Options&, std::string_view option, std::string_view value)>;

const std::map<std::string_view, Setter>& valueOptions() {
    static const std::map<std::string_view, Setter> options = {
        {"--iterations", [](Options& o, auto option,
                            auto value) { o.iterations = wholeNumberFrom(option, value, 2); }},
        {"--wavelength",
         [](Options& o, auto option, auto value) {
             o.wavelength = finiteNumberFrom(option, value);
             if (o.wavelength <= 0) {
                 fail(std::string(option) + ": " + std::string(value) + " is not above 0");
             }
         }},
        {"--receivers", [](Options& o, auto option,
                           auto value) { o.receivers = wholeNumberFrom(option, value, 2); }},
        {"--seed",
         [](Options& o, auto option, auto value) {
             o.seed = parseNumber<std::uint64_t>(option, value, "a whole number from 0 to 2^64-1");
         }},
        {"--snr",
         [](Options& o, auto option, auto value) { o.snrDb = finiteNumberFrom(option, value); }},
        {"--out", [](Options& o, auto, auto value) { o.out = std::string(value); }},
        {"--image", [](Options& o, auto, auto value) { o.image = std::string(value); }},
        {"--history", [](Options& o, auto, auto value) { o.history = std::string(value); }},
    };
    return options;
}

}  // namespace

Options parseOptions(int argc, const char* const argv[]) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (!arg.starts_with("--") || arg == "-") {
            if (arg.starts_with("-") && arg != "-") {
                fail("unknown option '" + std::string(arg) + "'; see --help");
            }
            if (options.mapPath) {
                fail("more than one map file: '" + *options.mapPath + "' and '" + std::string(arg) +
                     "'");
            }
            options.mapPath = std::string(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const auto setter = valueOptions().find(name);
        if (setter == valueOptions().end()) {
            fail("unknown option '" + std::string(name) + "'; see --help");
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (k + 1 < argc) {
            value = argv[++k];
        } else {
            fail(std::string(name) + ": a value is missing");
        }
        setter->second(options, name, value);
    }
    return options;
}

std::string usage() {
    return R"(Usage: korvane-invert [options] [MAP]

Runs one inversion: synthesises the field that the map MAP scatters, then searches for the map
that explains it, and reports how good the reconstruction is.

MAP is a text file of N lines of N relative permittivities (finite, above 0), separated by
commas or blanks: the first line is the top row of the mesh, the first number of a line its left
column. Without MAP the runner inverts a built-in 4 x 4 mesh whose middle 2 x 2 cells are 2.

Options:
  --iterations N   iteration limit; at most N - 1 generations run (default 2000, at least 2)
  --wavelength L   wavelength: side of the domain and radius of the receiver circle (default 0.25)
  --receivers M    measurement positions per incidence (default 25, at least 2)
  --seed S         seed of the random numbers, 0 to 2^64-1 (default: a fresh one, printed)
  --snr DB         add complex white Gaussian noise to the measurement at this signal-to-noise
                   ratio in dB (noise power relative to the mean power of the field); default none
  --out FILE       write the reconstructed map to FILE, in the format of MAP
  --image FILE     write a PNG with the object (left) and the reconstruction (right), each in
                   grey levels scaled to its own largest permittivity
  --history FILE   write the search history as CSV: generation, the generation's best score and
                   the best score so far; the first line is "# seed=S"
  --verbose        also print the solver's end summary (i, best score, map) on standard error
  -h, --help       show this text

The same map, options and seed give the same output files, byte for byte. On a terminal a
progress line shows the generation, the best score and the elapsed and remaining time. Ctrl+C
stops the search after the current generation and still writes the outputs (exit status 130).
Exit status: 0 done, 1 the run failed, 2 bad input (the message names file, line and column).
)";
}

}  // namespace invert
