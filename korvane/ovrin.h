#pragma once

#include <functional>
#include <iosfwd>

#include "korvane/frame.h"

namespace korvane {

// What a caller may change about a run besides its inputs.
struct DriverOptions {
    std::function<double()> cputime =
        {};                       // processor seconds of the process; the real clock if empty
    std::ostream* log = nullptr;  // the end summary; standard output if null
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
