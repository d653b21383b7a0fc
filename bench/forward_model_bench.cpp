// How close a generation of the optimiser's loop comes to the machine's floor, by mesh size.
// Each mesh's floor is measured first: one bare product of the in-domain operator with the 50
// fields of a generation (10 candidates x 5 incidences) on both cores, by the dense matrix (where
// the N x N matrix fits: up to 64 x 64) and by the FFT convolution. Next comes the other product
// that every generation needs, the 50 fields at the receivers (the 25 x N measurement kernel of
// each incidence times that incidence's 10 fields), also on both cores. The generation's line then
// times each pass of the loop right after a floor product on the faster path and a receivers'
// product, so that drifts in the machine's speed touch all three alike; it carries the floor
// (floor_ms), its own ratio to it (x_floor) and its ratio to the floor plus the receivers' product
// (x_both). Whole inversions of 2000 iterations close the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "korvane/field_solver/domain_operator.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/routines/einc.h"
#include "korvane/routines/move.h"
#include "korvane/routines/ovrin.h"
#include "korvane/routines/value_compare.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scattering.h"
#include "korvane/specified_model/scene.h"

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

// The path of the better floor measured for a mesh.
OperatorPath fasterPath(int nMesh) {
    const auto& paths = floorSeconds()[nMesh];
    OperatorPath best = OperatorPath::fft;
    double seconds = std::numeric_limits<double>::infinity();
    for (const auto& [path, pathSeconds] : paths) {
        if (pathSeconds < seconds) {
            best = path;
            seconds = pathSeconds;
        }
    }
    return best;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// H0 times the 50 cell-weighted incident fields of the generation, half of them on each core.
class FloorProduct {
  public:
    FloorProduct(const Problem& p, OperatorPath path) : h0_(makeDomainOperator(p.scene, path)) {
        MatrixXcd te(p.scene.n, candidates * p.scene.v);
        for (Index v = 0; v < p.scene.v; ++v) {
            for (Index i = 0; i < candidates; ++i) {
                te.col(v * candidates + i) =
                    p.eincNv.col(v).cwiseProduct(p.pop.row(i).transpose().cast<cdouble>());
            }
        }
        const Index half = te.cols() / 2;
        halves_[0] = te.leftCols(half);
        halves_[1] = te.rightCols(te.cols() - half);
        run();  // the first call touches the buffers' pages
    }

    void run() {
        parallelFor(
            2, [&](Index part) { h0_->apply(halves_[part], products_[part]); }, threads);
        benchmark::DoNotOptimize(products_[0].data());
    }

  private:
    std::unique_ptr<DomainOperator> h0_;
    MatrixXcd halves_[2], products_[2];
};

// The fields at the 25 receivers of each incidence for 10 total fields per incidence, as bare
// real products [Re H; Im H] [Re t, Im t] (faster here than the complex product): one per
// incidence and half of the receivers, shared over both cores.
class ReceiverProducts {
  public:
    explicit ReceiverProducts(const Scene& s)
        : fields_(MatrixXd::Random(s.n, 2 * candidates * s.v)) {
        const Index half = (s.m + 1) / 2;
        for (Index v = 0; v < s.v; ++v) {
            const MatrixXcd h =
                measurementKernel(s.k0, s.xmv.col(v).head(s.m), s.ymv.col(v).head(s.m), s.xn, s.yn);
            for (Index row = 0; row < s.m; row += half) {
                const Index rows = std::min(half, s.m - row);
                MatrixXd kernel(2 * rows, s.n);
                kernel << h.middleRows(row, rows).real(), h.middleRows(row, rows).imag();
                kernels_.push_back(std::move(kernel));
            }
        }
        received_.resize(kernels_.size());
        run();
    }

    void run() {
        parallelFor(
            static_cast<Index>(kernels_.size()),
            [&](Index task) {
                const auto t = static_cast<std::size_t>(task);
                received_[t].noalias() =
                    kernels_[t] * fields_.middleCols(2 * candidates * (task / 2), 2 * candidates);
            },
            threads);
        benchmark::DoNotOptimize(received_.data());
    }

  private:
    MatrixXd fields_;
    std::vector<MatrixXd> kernels_, received_;
};

void floorOf(benchmark::State& state, OperatorPath path) {
    const int nMesh = static_cast<int>(state.range(0));
    const Problem& p = problem(nMesh);
    FloorProduct floor(p, path);
    const auto start = Clock::now();
    for (auto _ : state) {
        floor.run();
    }
    floorSeconds()[nMesh][path] = secondsSince(start) / static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(p.scene.n);
}

void BM_FloorDense(benchmark::State& state) {
    floorOf(state, OperatorPath::dense);
}

void BM_FloorFft(benchmark::State& state) {
    floorOf(state, OperatorPath::fft);
}

void BM_Receivers(benchmark::State& state) {
    const int nMesh = static_cast<int>(state.range(0));
    ReceiverProducts receivers(problem(nMesh).scene);
    for (auto _ : state) {
        receivers.run();
    }
    state.counters["cells"] = static_cast<double>(problem(nMesh).scene.n);
}

// One pass of the driver's loop: score the ten candidates, rank them, move the population
// around the best. Each pass follows a floor product (on the path that was faster above) and
// the receivers' products, each timed on its own, so that the ratios compare times taken
// moments apart on the same machine.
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
    FloorProduct floor(p, fasterPath(nMesh));
    ReceiverProducts receivers(p.scene);
    double floorSeconds = 0, receiverSeconds = 0, generationSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        floor.run();
        floorSeconds += secondsSince(start);
        start = Clock::now();
        receivers.run();
        receiverSeconds += secondsSince(start);
        start = Clock::now();
        generation();
        const double seconds = secondsSince(start);
        generationSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const auto passes = static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(p.scene.n);
    state.counters["floor_ms"] = floorSeconds / passes * 1e3;
    state.counters["x_floor"] = generationSeconds / floorSeconds;
    state.counters["x_both"] = generationSeconds / (floorSeconds + receiverSeconds);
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

benchmark::internal::Benchmark* meshes(benchmark::internal::Benchmark* b, int largest) {
    for (int nMesh = 4; nMesh <= largest; nMesh *= 2) {
        b->Arg(nMesh);
    }
    return b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_FloorDense)->Apply([](auto* b) { meshes(b, largestDenseMesh)->UseRealTime(); });
BENCHMARK(BM_FloorFft)->Apply([](auto* b) { meshes(b, 128)->UseRealTime(); });
BENCHMARK(BM_Receivers)->Apply([](auto* b) { meshes(b, 128)->UseRealTime(); });
BENCHMARK(BM_Generation)->Apply([](auto* b) { meshes(b, 128)->UseManualTime(); });
BENCHMARK(BM_Inversion2000)
    ->Arg(4)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korvane
