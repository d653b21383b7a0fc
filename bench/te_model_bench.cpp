// The TE model's costs by mesh beside TM's (physical_model_bench.cpp): one forward solve of 16
// incidences and the Jacobian for 32 receivers, on the same disc of permittivity 2 and radius 0.3
// wavelength in a domain of 1.2 wavelengths. TE has twice the unknowns and two FFT convolutions
// per product on a grid one cell wider on every side; the counters carry the BiCGSTAB iterations
// and the largest final relative residual.
#include <benchmark/benchmark.h>

#include <cmath>

#include "korvane/physical_model/te_model.h"

namespace korvane {
namespace {

PhysicalSettings discSettings() {
    return {.wavelength = 1.0, .side = 1.2, .radius = 3.0, .incidences = 16, .receivers = 32};
}

VectorXcd discOn(const PhysicalScene& scene) {
    VectorXcd eps(scene.cells());
    for (Index c = 0; c < scene.cells(); ++c) {
        eps(c) = std::hypot(scene.xn(c), scene.yn(c)) < 0.3 ? 2.0 : 1.0;
    }
    return eps;
}

void BM_TeForwardSolve(benchmark::State& state) {
    const TeModel model(makePhysicalScene(discSettings(), state.range(0)));
    const VectorXcd eps = discOn(model.scene());
    Scattering s;
    for (auto _ : state) {
        s = model.scatter(eps);
        benchmark::DoNotOptimize(s.measured.data());
    }
    state.counters["iterations"] = static_cast<double>(s.solve.iterations);
    state.counters["residual"] = s.solve.residual;
}
BENCHMARK(BM_TeForwardSolve)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TeJacobian(benchmark::State& state) {
    const TeModel model(makePhysicalScene(discSettings(), state.range(0)));
    const VectorXcd eps = discOn(model.scene());
    MatrixXcd j;
    for (auto _ : state) {
        model.jacobian(eps, j);
        benchmark::DoNotOptimize(j.data());
    }
}
BENCHMARK(BM_TeJacobian)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvane
