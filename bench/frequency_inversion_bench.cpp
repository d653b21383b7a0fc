// One inversion of a measurement the size of the usual public laboratory data: 8 frequencies
// (1 to 8 GHz), 36 line sources on a circle of 0.72 m every 10 degrees, 72 receivers on a circle
// of 0.76 m every 5 degrees of which the 49 from 60 to 300 degrees away from the source measured,
// a domain of 0.15 m on a 64 x 64 or 128 x 128 mesh. Gauss-Newton hops through the frequencies from
// low to high, five iterations each. The object is two discs (3 and 2.2), lossless, or with the
// second one lossy and the loss reconstructed too; the data are those of the same mesh with noise
// at 30 dB. The counters carry the mean relative permittivity error, the iterations and the peak
// resident memory of the process in MB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/laboratory_layout.h"
#include "korvane/field_solver/noise.h"
#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/physical_inversion.h"

namespace korvane {
namespace {

// eps' then eps'' at the lowest frequency: the second disc lossy when `lossy`.
VectorXd twoDiscs(const PhysicalScene& scene, bool lossy) {
    VectorXd t = VectorXd::Zero(2 * scene.cells());
    t.head(scene.cells()).setOnes();
    for (Index c = 0; c < scene.cells(); ++c) {
        if (std::hypot(scene.xn(c) + 0.025, scene.yn(c) - 0.01) < 0.015) {
            t(c) = 3.0;
        }
        if (std::hypot(scene.xn(c) - 0.03, scene.yn(c) + 0.02) < 0.02) {
            t(c) = 2.2;
            t(scene.cells() + c) = lossy ? 0.3 : 0.0;
        }
    }
    return t;
}

// Arguments: 0 lossless discs, 1 the second one lossy, its loss reconstructed too; the mesh.
void BM_LaboratorySizeHopping(benchmark::State& state) {
    const bool lossy = state.range(0) == 1;
    const Index mesh = state.range(1);
    const SceneLayout layout = laboratoryLayout();
    std::vector<FrequencyModel> models;
    for (int ghz = 1; ghz <= 8; ++ghz) {
        const double frequency = ghz * 1e9;
        models.push_back({std::make_shared<const PhysicalModel>(
                              makePhysicalScene(layout, wavelengthAt(frequency), 4.0, mesh)),
                          1.0 / ghz, 1.0});
    }
    const VectorXd truth = twoDiscs(models.front().model->scene(), lossy);
    std::vector<MatrixXcd> data;
    for (const FrequencyModel& fm : models) {
        const PhysicalInversion one({fm}, true);
        data.push_back(addNoise(fm.model->field(one.permittivity(truth, 0)), 30.0));
    }
    double error = 0;
    int iterations = 0;
    for (auto _ : state) {
        GaussNewtonOptions options;
        options.maxIterations = 5;
        options.noiseLevel = std::pow(10.0, -30.0 / 20.0);
        iterations = 0;
        for (std::size_t f = 0; f < models.size(); ++f) {
            const PhysicalInversion one({models[f]}, lossy);
            const GaussNewtonResult result = gaussNewton(one, one.data({data[f]}), options);
            options.start = result.t;
            iterations += result.iterations;
        }
        const VectorXd eps = options.start->head(mesh * mesh);
        error = ((eps - truth.head(mesh * mesh)).array().abs() / truth.head(mesh * mesh).array())
                    .mean();
    }
    state.counters["error"] = error;
    state.counters["iterations"] = iterations;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_LaboratorySizeHopping)
    ->Args({0, 64})
    ->Args({1, 64})
    ->Args({0, 128})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace korvane
