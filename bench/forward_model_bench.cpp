// How close a generation of the optimiser's loop comes to the machine's floor, by mesh size.
// Each mesh's floor is measured first, in the same run: one bare product of the in-domain operator
// with the 50 fields of a generation (10 candidates x 5 incidences) on both cores, the better of
// the dense matrix (where the N x N matrix fits: up to 64 x 64) and the FFT convolution. Next comes
// the other product that every generation needs, the 50 fields at the receivers (the 25 x N
// measurement kernel of each incidence times that incidence's 10 fields), also on both cores. The
// generation's line then carries the floor (floor_ms) and its own ratio to it (x_floor), and its
// ratio to the floor plus the receivers' product (x_both). Whole inversions of 2000 iterations
// close the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "korvane/domain_operator.h"
#include "korvane/einc.h"
#include "korvane/forward_model.h"
#include "korvane/move.h"
#include "korvane/ovrin.h"
#include "korvane/scattering.h"
#include "korvane/scene.h"
#include "korvane/value_compare.h"

namespace korvane {
namespace {

constexpr Index candidates = 10;
constexpr int threads = 2;
constexpr double wavelength = 0.25;
constexpr int largestDenseMesh = 64;

// A block of permittivity 3 in a background of 1.
MatrixXd blockMap(int nMesh) {
    MatrixXd mat = MatrixXd::Ones(nMesh, nMesh);
    mat.block(nMesh / 4, nMesh / 4, nMesh / 2, nMesh / 2).setConstant(3);
    return mat;
}

struct Problem {
    Scene scene;
    MatrixXcd eincNv;
    MatrixXd pop;
};

// The block map measured at 25 points per incidence, and a generation of candidates uniform on
// (1, 4).
const Problem& problem(int nMesh) {
    static std::map<int, Problem> cache;
    auto found = cache.find(nMesh);
    if (found != cache.end()) {
        return found->second;
    }
    Problem p;
    p.scene = makeScene(nMesh, wavelength, blockMap(nMesh), 25);
    const Scene& s = p.scene;
    p.eincNv = einc(s.v, s.nx, s.ny, s.xin, s.yin, s.vinc);
    std::mt19937 engine(1);
    std::uniform_real_distribution<double> value(1, 4);
    p.pop = MatrixXd::NullaryExpr(candidates, s.n, [&](Index, Index) { return value(engine); });
    return cache.emplace(nMesh, std::move(p)).first->second;
}

// Seconds of the bare product by mesh and path, from the path's reported (latest) run.
std::map<int, std::map<OperatorPath, double>>& floorSeconds() {
    static std::map<int, std::map<OperatorPath, double>> seconds;
    return seconds;
}

using Clock = std::chrono::steady_clock;

double secondsPerIteration(Clock::time_point start, const benchmark::State& state) {
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(state.iterations());
}

// H0 times the 50 cell-weighted incident fields of the generation, half of them on each core.
void floorOf(benchmark::State& state, OperatorPath path) {
    const int nMesh = static_cast<int>(state.range(0));
    const Problem& p = problem(nMesh);
    const auto h0 = makeDomainOperator(p.scene, path);
    MatrixXcd te(p.scene.n, candidates * p.scene.v);
    for (Index v = 0; v < p.scene.v; ++v) {
        for (Index i = 0; i < candidates; ++i) {
            te.col(v * candidates + i) =
                p.eincNv.col(v).cwiseProduct(p.pop.row(i).transpose().cast<cdouble>());
        }
    }
    const Index half = te.cols() / 2;
    const MatrixXcd halves[2] = {te.leftCols(half), te.rightCols(te.cols() - half)};
    MatrixXcd products[2];
    const auto applyToHalves = [&] {
#pragma omp parallel for num_threads(threads)
        for (int part = 0; part < 2; ++part) {
            h0->apply(halves[part], products[part]);
        }
        benchmark::DoNotOptimize(products[0].data());
    };
    applyToHalves();  // the first call touches the buffers' pages
    const auto start = Clock::now();
    for (auto _ : state) {
        applyToHalves();
    }
    floorSeconds()[nMesh][path] = secondsPerIteration(start, state);
    state.counters["cells"] = static_cast<double>(p.scene.n);
}

// Seconds of the receivers' products by mesh.
std::map<int, double>& receiverSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

// The fields at the 25 receivers of each incidence for 10 total fields per incidence: one
// product per incidence and half of the receivers, shared over both cores.
void BM_Receivers(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    const Scene& s = problem(nMesh).scene;
    std::vector<MatrixXcd> kernels;
    for (Index v = 0; v < s.v; ++v) {
        kernels.push_back(
            measurementKernel(s.k0, s.xmv.col(v).head(s.m), s.ymv.col(v).head(s.m), s.xn, s.yn));
    }
    const MatrixXcd fields = MatrixXcd::Random(s.n, candidates * s.v);
    MatrixXcd received(s.m, candidates * s.v);
    const Index half = (s.m + 1) / 2;
    const auto receive = [&] {
#pragma omp parallel for num_threads(threads)
        for (Index task = 0; task < 2 * s.v; ++task) {
            const Index v = task / 2;
            const Index row = (task % 2) * half;
            const Index rows = std::min(half, s.m - row);
            received.block(row, v * candidates, rows, candidates).noalias() =
                kernels[static_cast<std::size_t>(v)].middleRows(row, rows) *
                fields.middleCols(v * candidates, candidates);
        }
        benchmark::DoNotOptimize(received.data());
    };
    receive();
    const auto start = Clock::now();
    for (auto _ : state) {
        receive();
    }
    receiverSeconds()[nMesh] = secondsPerIteration(start, state);
    state.counters["cells"] = static_cast<double>(s.n);
}

void BM_FloorDense(benchmark::State& state) {
    floorOf(state, OperatorPath::dense);
}

void BM_FloorFft(benchmark::State& state) {
    floorOf(state, OperatorPath::fft);
}

// One pass of the driver's loop: score the ten candidates, rank them, move the population
// around the best.
void BM_Generation(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    const Problem& p = problem(nMesh);
    const ForwardModel model(p.scene, p.eincNv);
    const MatrixXcd measured = model.scatteredField(p.scene.tmn);
    MatrixXd fieldDR(2, p.scene.n);
    fieldDR.row(0).setConstant(1);
    fieldDR.row(1).setConstant(4);
    MatrixXd pop = p.pop;
    const auto generation = [&] {
        const VectorXd value = model.scores(pop, measured);
        const Ranked ranked = value_compare(value);
        const MatrixXd candidate = pop.row(ranked.bestElement - 1);
        pop = move(candidate, candidates, fieldDR);
    };
    generation();  // the first one touches the model's working matrices
    const auto start = Clock::now();
    for (auto _ : state) {
        generation();
    }
    const double seconds = secondsPerIteration(start, state);
    state.counters["cells"] = static_cast<double>(p.scene.n);
    const auto floors = floorSeconds().find(nMesh);
    if (floors != floorSeconds().end()) {
        double floor = std::numeric_limits<double>::infinity();
        for (const auto& [path, pathSeconds] : floors->second) {
            floor = std::min(floor, pathSeconds);
        }
        state.counters["floor_ms"] = floor * 1e3;
        state.counters["x_floor"] = seconds / floor;
        const auto receivers = receiverSeconds().find(nMesh);
        if (receivers != receiverSeconds().end()) {
            state.counters["x_both"] = seconds / (floor + receivers->second);
        }
    }
}

// A whole inversion of 2000 iterations (fewer generations if it converges first), as the
// command-line runner makes it, without progress file or summary.
void BM_Inversion2000(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    int generations = 0;
    DriverOptions options;
    options.writeProgress = false;
    std::ostringstream log;
    options.log = &log;
    options.onGeneration = [&](const GenerationReport& report) { generations = report.generation; };
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovrin(nMesh, wavelength, blockMap(nMesh), 2000, 25, options));
    }
    state.counters["generations"] = generations;
}

void meshes(benchmark::internal::Benchmark* b, int largest) {
    for (int nMesh = 4; nMesh <= largest; nMesh *= 2) {
        b->Arg(nMesh);
    }
    b->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
}

BENCHMARK(BM_FloorDense)->Apply([](auto* b) { meshes(b, largestDenseMesh); });
BENCHMARK(BM_FloorFft)->Apply([](auto* b) { meshes(b, 128); });
BENCHMARK(BM_Receivers)->Apply([](auto* b) { meshes(b, 128); });
BENCHMARK(BM_Generation)->Apply([](auto* b) { meshes(b, 128); });
BENCHMARK(BM_Inversion2000)
    ->Arg(4)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korvane
