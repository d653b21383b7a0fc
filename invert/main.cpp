// korvane-invert: one inversion from the command line, for scripts, sweeps and machines without
// a display.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>

#include "invert/history.h"
#include "invert/input_error.h"
#include "invert/map_file.h"
#include "invert/map_image.h"
#include "invert/options.h"
#include "invert/progress_line.h"
#include "korvane/korvane.h"
#include "korvane/routines/ovrin.h"

namespace {

constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;
constexpr int kInterrupted = 130;  // the shell's status for a program ended by SIGINT

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// The first Ctrl+C asks the search to stop after its generation; a second one ends the program.
void stopOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::uint64_t freshSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The library, started for the run and stopped at the end however the run ends.
struct Library {
    Library() { korvaneInitialize(); }
    ~Library() { korvaneTerminate(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Run {
    invert::PermittivityMap result;
    std::vector<korvane::GenerationReport> reports;
};

Run invertMap(const invert::Options& options, const invert::PermittivityMap& object,
              std::uint64_t seed) {
    korvaneSetSeed(seed);
    std::ostream silent(nullptr);
    invert::ProgressLine progress(stderr, options.iterations - 1);
    Run run;
    const korvane::DriverOptions driverOptions{
        .log = options.verbose ? &std::cerr : &silent,
        .onGeneration =
            [&](const korvane::GenerationReport& report) {
                run.reports.push_back(report);
                progress.update(report);
            },
        .stop = &g_interrupted,
        .snrDb = options.snrDb,
        .writeProgress = false,
    };
    const korvane::MatrixXd matPermittivity =
        Eigen::Map<const korvane::MatrixXd>(object.cells.data(), object.n, object.n);
    const korvane::RowVectorXd ret =
        korvane::ovrin(object.n, options.wavelength, matPermittivity, options.iterations,
                       options.receivers, driverOptions);
    run.result = {object.n, std::vector<double>(ret.data(), ret.data() + ret.size())};
    return run;
}

void writeOutputs(const invert::Options& options, std::uint64_t seed,
                  const invert::PermittivityMap& object, const Run& run) {
    if (options.out) {
        invert::writeMapFile(*options.out, run.result);
    }
    if (options.image) {
        invert::writeComparisonImage(*options.image, object, run.result);
    }
    if (options.history) {
        invert::writeHistoryFile(*options.history, seed, run.reports);
    }
}

void printSummary(const invert::Options& options, const invert::PermittivityMap& object,
                  const Run& run) {
    const korvane::QualityMetrics metrics =
        korvane::assessReconstruction(object.n, options.wavelength, options.receivers,
                                      object.cells.data(), run.result.cells.data());
    const double best = run.reports.empty() ? 0 : run.reports.back().bestSoFar;
    std::printf("generations: %zu%s\nbest score: %.17g\n%s\n", run.reports.size(),
                g_interrupted.load() ? " (interrupted)" : "", best, metrics.format().c_str());
}

int invertFromCommandLine(int argc, const char* const argv[]) {
    const invert::Options options = invert::parseOptions(argc, argv);
    if (options.help) {
        std::fputs(invert::usage().c_str(), stdout);
        return 0;
    }
    const invert::PermittivityMap object =
        options.mapPath ? invert::readMapFile(*options.mapPath) : invert::defaultObject();
    const std::uint64_t seed = options.seed ? *options.seed : freshSeed();
    stopOnInterrupt();
    std::printf("seed: %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    const Library library;
    const Run run = invertMap(options, object, seed);
    writeOutputs(options, seed, object, run);
    printSummary(options, object, run);
    return g_interrupted.load() ? kInterrupted : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return invertFromCommandLine(argc, argv);
    } catch (const invert::InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-invert: %s\n", e.what());
        return kRunFailed;
    }
}
