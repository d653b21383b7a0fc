// The runner's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace invert {

// Defaults are the workbench's values.
struct Options {
    std::optional<std::string> mapPath;  // none: the built-in object
    int iterations = 2000;               // iteration limit: at most iterations - 1 generations
    double wavelength = 0.25;
    int receivers = 25;  // measurement positions per incidence
    std::optional<std::uint64_t> seed;
    std::optional<double> snrDb;
    std::optional<std::string> out, image, history;
    bool verbose = false;
    bool help = false;
};

// Accepts "--name value" and "--name=value", and at most one map file. Raises InputError with
// one line naming the option and what is wrong with its value.
Options parseOptions(int argc, const char* const argv[]);

// The text of --help.
std::string usage();

}  // namespace invert
