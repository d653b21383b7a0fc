// Gauss-Newton's frequency hop, one loop for a synthesised run and a measurement alike: the
// problems that a run's frequencies make, the mesh of each, and their solution one after the
// other from the lowest frequency up, each starting from the map that the one below it ended with
// (carried to its mesh). What only a measurement needs, its estimated noise levels and the
// calibration factors fitted to the map, are settings of the hop that its run turns on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/physical_inversion.h"

namespace korvane {

// A factor within this many of its standard deviations under the noise alone is taken as 1.
constexpr double kFactorSignificance = 2.0;

// One problem that the hop solves: the model Gauss-Newton inverts and its data.
struct HopProblem {
    std::shared_ptr<const LinearisedModel> model;
    MatrixXcd data;
};

// The problems of a run in the order they are solved, each made as the hop comes to it.
struct HopProblems {
    std::size_t count = 1;
    std::function<HopProblem(std::size_t)> make = {};
    Index n = 0;         // the run's mesh, on which the maps are reported and returned
    bool joint = false;  // one problem of all the frequencies
};

// A physical run's frequencies, the lowest first: each one's wavelength, in the unit of the
// domain's side, and its model on an n x n mesh of the domain.
struct HopFrequencies {
    std::vector<double> wavelengths = {};
    double side = 1;
    double upper = 4;  // the bound of eps', which sets the shortest wavelength inside the domain
    Index n = 0;       // the run's mesh
    std::function<FrequencyModel(std::size_t, Index)> modelOn = {};
};

struct HopSettings {
    // Each frequency's noise level, which Gauss-Newton takes in place of the options' (a joint
    // problem the levels' root mean square, when every one is known); empty: the options'.
    std::vector<std::optional<double>> noiseLevels = {};
    // Whether a frequency's data are divided by the complex factor fitted to its map, and its
    // iterations run again from the map, where the factor differs from 1 by more than its noise
    // level could make it (kFactorSignificance delta / sqrt(values)). Not for a joint problem.
    bool fitFactors = false;
    // Called as each problem starts, with its index, then with the side of its mesh.
    std::function<void(std::size_t)> onFrequency = {};
    std::function<void(Index)> onMesh = {};
    // Each iteration's report, numbered on across the problems, and its maps on the run's mesh.
    std::function<void(const IterationReport&, const VectorXd&)> onIteration = {};
};

struct HopResult {
    GaussNewtonResult last;  // the last problem's, its maps on the run's mesh
    int iterations = 0;      // of all the problems
    bool stopped = false;
    std::vector<cdouble> factors;  // per problem, 1 where none was fitted
};

// A run of one problem: the specified model's, or a physical run's of one lossless frequency.
HopProblems singleProblem(HopProblem problem);

// A physical run's problems from its frequencies and their fields (M x V each, the lowest first):
// one of all of them when joint, each frequency's data relative to their own norm, otherwise one
// per frequency, each but the last on the mesh that its wavelength needs (meshForWavelength).
HopProblems hopProblems(HopFrequencies frequencies, std::vector<MatrixXcd> fields, bool lossy,
                        bool joint);

// The mesh of frequency f's problem when hopping: the run's own for the last frequency, the one
// its wavelength needs (meshForWavelength) for the others.
Index hopMesh(const HopFrequencies& frequencies, std::size_t f);

// Each frequency's model on the run's mesh.
std::vector<FrequencyModel> modelsOnRunMesh(const HopFrequencies& frequencies);

// Solves the problems one after the other with the options, each from the maps the last ended
// with; a stop ends the hop at the problem where it came.
HopResult hopGaussNewton(const HopProblems& problems, GaussNewtonOptions options,
                         const HopSettings& settings = {});

}  // namespace korvane
