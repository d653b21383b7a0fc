// The Born iterative method on one frequency of a laboratory-size measurement (8 GHz, the layout
// of bench/laboratory_layout.h: 1,764 measured values, 3,528 real data), on 64 x 64 and 128 x 128
// cells, three iterations: fewer data than cells, each iteration's bounded Tikhonov problem solved
// in the data's space. The object is a disc of 2.5 and radius 25 mm off the centre; the data those
// of the same mesh with noise at 30 dB. The counters carry the mean relative permittivity error of
// the map of least misfit, the iteration that made it and the peak resident memory of the process
// in MB.
#include <benchmark/benchmark.h>

#include "bench/laboratory_layout.h"
#include "korvane/field_solver/noise.h"
#include "korvane/methods/born.h"

namespace korvane {
namespace {

void BM_BimLaboratorySize(benchmark::State& state) {
    const Index mesh = state.range(0);
    const PhysicalModel model(makePhysicalScene(laboratoryLayout(), wavelengthAt(8e9), 4.0, mesh));
    const PhysicalScene& scene = model.scene();
    VectorXd truth = VectorXd::Ones(scene.cells());
    for (Index c = 0; c < scene.cells(); ++c) {
        if (std::hypot(scene.xn(c) - 0.02, scene.yn(c) - 0.015) < 0.025) {
            truth(c) = 2.5;
        }
    }
    const MatrixXcd data = addNoise(model.field(truth), 30.0);
    double error = 0;
    int best = 0;
    for (auto _ : state) {
        const ContrastResult result = bornIterative(model, data, {.maxIterations = 3});
        error = ((result.eps.real() - truth).array().abs() / truth.array()).mean();
        best = result.iterations;
    }
    state.counters["error"] = error;
    state.counters["best_iteration"] = best;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_BimLaboratorySize)->Arg(64)->Arg(128)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace korvane
