// Scoring one generation (10 candidates) with the per-scene forward model against the literal
// path, one escat call per candidate. The forward model's lines carry the literal path's time
// for the same mesh (per_candidate_ms) and the ratio of the two (speedup) when both ran.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>

#include "korvane/caculate_value.h"
#include "korvane/einc.h"
#include "korvane/escat.h"
#include "korvane/forward_model.h"
#include "korvane/scene.h"

namespace korvane {
namespace {

constexpr Index candidates = 10;

struct Problem {
    Scene scene;
    MatrixXcd eincNv;
    MatrixXcd measured;
    MatrixXd pop;
};

// A block of permittivity 3 in a background of 1, measured at 25 points per incidence, and a
// generation of candidates uniform on (1, 4).
const Problem& problem(int nMesh) {
    static std::map<int, Problem> cache;
    auto found = cache.find(nMesh);
    if (found != cache.end()) {
        return found->second;
    }
    MatrixXd mat = MatrixXd::Ones(nMesh, nMesh);
    mat.block(nMesh / 4, nMesh / 4, nMesh / 2, nMesh / 2).setConstant(3);
    Problem p;
    p.scene = makeScene(nMesh, 0.25, mat, 25);
    const Scene& s = p.scene;
    p.eincNv = einc(s.v, s.nx, s.ny, s.xin, s.yin, s.vinc);
    p.measured = escat(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, p.eincNv);
    std::mt19937 engine(1);
    std::uniform_real_distribution<double> value(1, 4);
    p.pop = MatrixXd::NullaryExpr(candidates, s.n, [&](Index, Index) { return value(engine); });
    return cache.emplace(nMesh, std::move(p)).first->second;
}

// Seconds per generation of the literal path, by mesh, from its latest run.
std::map<int, double>& perCandidateSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

using Clock = std::chrono::steady_clock;

double secondsPerIteration(Clock::time_point start, const benchmark::State& state) {
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(state.iterations());
}

void BM_GenerationPerCandidateEscat(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    const Problem& p = problem(nMesh);
    const Scene& s = p.scene;
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(caculate_value(p.pop, p.measured, s.xmv, s.ymv, s.m, s.k0, s.v,
                                                s.nx, s.ny, s.xn, s.yn, p.eincNv));
    }
    perCandidateSeconds()[nMesh] = secondsPerIteration(start, state);
    state.counters["cells"] = static_cast<double>(s.n);
}

void BM_GenerationForwardModel(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    const Problem& p = problem(nMesh);
    const ForwardModel model(p.scene, p.eincNv);
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.scores(p.pop, p.measured));
    }
    const double seconds = secondsPerIteration(start, state);
    state.counters["cells"] = static_cast<double>(p.scene.n);
    const auto literal = perCandidateSeconds().find(nMesh);
    if (literal != perCandidateSeconds().end()) {
        state.counters["per_candidate_ms"] = literal->second * 1e3;
        state.counters["speedup"] = literal->second / seconds;
    }
}

// What the model costs once per scene: the in-domain operator and the measurement kernels.
void BM_ForwardModelBuild(benchmark::State& state) {
    const Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ForwardModel model(p.scene, p.eincNv);
        benchmark::DoNotOptimize(&model);
    }
}

BENCHMARK(BM_GenerationPerCandidateEscat)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationForwardModel)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardModelBuild)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
