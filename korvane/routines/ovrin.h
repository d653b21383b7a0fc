#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>

#include "korvane/frame/frame.h"

namespace korvane {

// What the driver tells an observer after each generation.
struct GenerationReport {
    int generation;    // i, counted from 1
    double best;       // the generation's lowest score
    double bestSoFar;  // globle_best_value after the generation
};

// What a caller may change about a run besides its inputs.
struct DriverOptions {
    std::function<double()> cputime =
        {};                       // processor seconds of the process; the real clock if empty
    std::ostream* log = nullptr;  // the end summary; standard output if null
    // Called on the driver's thread at the end of every generation, in order.
    std::function<void(const GenerationReport&)> onGeneration = {};
    // When set, ends the run after the generation in which it is seen true (as
    // korvaneRequestStop does); never before the first generation.
    const std::atomic<bool>* stop = nullptr;
    // When set, the measurement gets complex white Gaussian noise at this signal-to-noise ratio
    // in dB, drawn from the library's random numbers before the initial population.
    std::optional<double> snrDb = std::nullopt;
    // False for a run outside the workbench: the progress file, which the workbench polls, is
    // left alone.
    bool writeProgress = true;
    // V, the number of incidences, at angles (v - 1) 2 pi / V.
    Index incidences = 5;
};

// One whole inversion: synthesises the measurement of the true map, then searches with ten
// candidates per generation until the iteration limit, the score threshold or stagnation.
// Inputs:
//   nMesh            cells per side
//   waveLength       side of the domain and radius of the receiver circle
//   matPermittivity  nMesh by nMesh true map; element k (column-major) is cell k of the cell order
//   nIter            iteration limit: at most nIter - 1 generations
//   nMesurement      receivers per incidence
// Outputs:
//   1 by nMesh^2, the best map found, in the cell order
RowVectorXd ovrin(double nMesh, double waveLength, const MatrixXd& matPermittivity, double nIter,
                  double nMesurement, const DriverOptions& options = {});

Outputs ovrinBody(const Inputs& in, int nargout);

}  // namespace korvane
