// One whole inversion by the method the caller picks: the measurement of the true map is
// synthesised on the scene, then the chosen method reconstructs the map from it. The search is
// the default, and reconstruct() with default options is exactly ovrin().
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>

#include "korvane/reconstruction/gauss_newton.h"
#include "korvane/routines/ovrin.h"

namespace korvane {

enum class Method { search, gaussNewton };
// The forward model that Gauss-Newton inverts: the specified one, or the physical one
// (korvane/model/physical_model.h).
enum class Model { specified, physical };

struct RunOptions {
    Method method = Method::search;
    Regularization regularization = Regularization::tv;
    std::optional<double> lambda = std::nullopt;  // none: chosen automatically
    Index incidences = 5;                         // V, at angles (v - 1) 2 pi / V
    std::optional<double> snrDb = std::nullopt;   // noise added to the measurement
    std::function<double()> cputime = {};
    std::ostream* log = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool writeProgress = true;
    std::function<void(const GenerationReport&)> onGeneration = {};  // the search
    std::function<void(const IterationReport&)> onIteration = {};    // Gauss-Newton
    // The physical model's scene and bound; the measurement is synthesised from dataMap (any
    // n x n mesh of the same domain, laid out as matPermittivity) when it is given, from the true
    // map otherwise. nMesurement is the number of receivers.
    Model model = Model::specified;
    std::optional<double> side = std::nullopt;    // none: one wavelength
    std::optional<double> radius = std::nullopt;  // none: three wavelengths
    double upper = 4.0;
    std::optional<MatrixXd> dataMap = std::nullopt;
};

// Inputs as ovrin's; nIter is the iteration limit of either method.
// Outputs: 1 by nMesh^2, the reconstruction in the cell order.
RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options = {});

}  // namespace korvane
