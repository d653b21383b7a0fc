// The physical model's costs by mesh: one forward solve of 16 incidences (BiCGSTAB on the FFT
// convolution, both cores) beside a dense LU solve of the same system where the N x N matrix is
// small enough, and the Jacobian (one receiver-side solve per receiver, 32 in all), formed or as
// the factors of its products. The object is
// a disc of permittivity 2 and radius 0.3 wavelength in a domain of 1.2 wavelengths; the counters
// carry the BiCGSTAB iterations and the largest final relative residual. Last, one Gauss-Newton
// reconstruction of that disc on each mesh from data synthesised on a mesh twice as fine, with
// its mean relative permittivity error, and six methods compared on it at 32 x 32 (the time of
// all six, each one's error a counter). The TE model's forward solve and Jacobian on the same disc
// stand beside TM's: TE has twice the unknowns and two FFT convolutions per product on a grid one
// cell wider on every side; and a trial map's TE field from zero beside one from the last map's.
#include <benchmark/benchmark.h>

#include <cmath>

#include "korvane/methods/born.h"
#include "korvane/methods/contrast_source.h"
#include "korvane/methods/gauss_newton.h"
#include "korvane/methods/subspace_optimisation.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/te_model.h"

namespace korvane {
namespace {

constexpr Index incidences = 16;
constexpr Index receivers = 32;

PhysicalSettings settings() {
    PhysicalSettings s;
    s.wavelength = 1.0;
    s.side = 1.2;
    s.radius = 3.0;
    s.incidences = incidences;
    s.receivers = receivers;
    return s;
}

VectorXd disc(const PhysicalScene& scene) {
    VectorXd eps(scene.cells());
    for (Index c = 0; c < scene.cells(); ++c) {
        eps(c) = std::hypot(scene.xn(c), scene.yn(c)) < 0.3 ? 2.0 : 1.0;
    }
    return eps;
}

// One forward solve of the disc by Model (PhysicalModel: TM; TeModel: TE).
template <class Model>
void forwardSolve(benchmark::State& state) {
    const Model model(makePhysicalScene(settings(), state.range(0)));
    const VectorXcd eps = disc(model.scene()).template cast<cdouble>();
    Scattering s;
    for (auto _ : state) {
        s = model.scatter(eps);
        benchmark::DoNotOptimize(s.measured.data());
    }
    state.counters["iterations"] = static_cast<double>(s.solve.iterations);
    state.counters["residual"] = s.solve.residual;
}

void BM_ForwardSolve(benchmark::State& state) {
    forwardSolve<PhysicalModel>(state);
}
BENCHMARK(BM_ForwardSolve)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(48)
    ->Arg(64)
    ->Arg(96)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same system, (I - G diag(chi)) E = E_inc, formed densely and solved by LU (one thread),
// up to 32 x 32, where the LU takes a third of a second.
void BM_ForwardDense(benchmark::State& state) {
    const PhysicalModel model(makePhysicalScene(settings(), state.range(0)));
    const PhysicalScene& scene = model.scene();
    const VectorXd chi = disc(scene).array() - 1.0;
    const Index cells = scene.cells();
    const CellCoupling coupling(scene.k0, scene.a);
    const Index n = scene.n;
    for (auto _ : state) {
        // The coupling by row and column offset, then the N x N matrix from it.
        MatrixXcd g(n, n);
        for (Index di = 0; di < n; ++di) {
            for (Index dj = 0; dj < n; ++dj) {
                g(di, dj) = di == 0 && dj == 0
                                ? coupling.self()
                                : coupling.between(scene.d * std::hypot(static_cast<double>(di),
                                                                        static_cast<double>(dj)));
            }
        }
        MatrixXcd a(cells, cells);
        for (Index q = 0; q < cells; ++q) {
            for (Index p = 0; p < cells; ++p) {
                const cdouble gpq = g(std::abs(p / n - q / n), std::abs(p % n - q % n));
                a(p, q) = (p == q ? 1.0 : 0.0) - gpq * chi(q);
            }
        }
        const MatrixXcd e = a.partialPivLu().solve(scene.incident);
        const MatrixXcd measured = model.receiverKernel() * (chi.asDiagonal() * e);
        benchmark::DoNotOptimize(measured.data());
    }
}
BENCHMARK(BM_ForwardDense)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Jacobian(benchmark::State& state) {
    const PhysicalModel model(makePhysicalScene(settings(), state.range(0)));
    const VectorXd eps = disc(model.scene());
    for (auto _ : state) {
        const MatrixXcd j = model.jacobian(eps);
        benchmark::DoNotOptimize(j.data());
    }
}
// The meshes of the Jacobian's benchmarks.
void jacobianMeshes(benchmark::internal::Benchmark* b) {
    for (const int n : {24, 32, 64, 128}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Jacobian)->Apply(jacobianMeshes);

// What a Gauss-Newton step by products costs instead: the derivative's factors (one
// receiver-side solve of the 32 receivers) and one product J p and one J^H y; the counter
// factors_MB is the factors' memory, N (M + V) complex values.
void BM_JacobianProducts(benchmark::State& state) {
    const PhysicalModel model(makePhysicalScene(settings(), state.range(0)));
    const VectorXcd eps = disc(model.scene()).cast<cdouble>();
    const VectorXcd p = VectorXcd::Ones(model.scene().cells());
    const MatrixXcd y = MatrixXcd::Ones(receivers, incidences);
    for (auto _ : state) {
        const FieldDerivative derivative = model.derivative(eps);
        const MatrixXcd jp = derivative.times(p);
        const VectorXcd jhy = derivative.adjointTimes(y);
        benchmark::DoNotOptimize(jp.data());
        benchmark::DoNotOptimize(jhy.data());
    }
    state.counters["factors_MB"] =
        static_cast<double>(model.scene().cells()) * (receivers + incidences) * 16.0 / (1 << 20);
}
BENCHMARK(BM_JacobianProducts)->Apply(jacobianMeshes);

void BM_Reconstruction(benchmark::State& state) {
    const Index n = state.range(0);
    const PhysicalModel fine(makePhysicalScene(settings(), 2 * n));
    const MatrixXcd measured = fine.field(disc(fine.scene()));
    const PhysicalModel model(makePhysicalScene(settings(), n));
    const VectorXd truth = disc(model.scene());
    GaussNewtonResult result;
    for (auto _ : state) {
        result = gaussNewton(model, measured);
        benchmark::DoNotOptimize(result.t.data());
    }
    state.counters["iterations"] = result.iterations;
    state.counters["error_percent"] =
        100.0 * ((result.t - truth).array().abs() / truth.array()).mean();
}
BENCHMARK(BM_Reconstruction)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CompareSixMethods(benchmark::State& state) {
    const PhysicalModel fine(makePhysicalScene(settings(), 64));
    const MatrixXcd measured = fine.field(disc(fine.scene()));
    const PhysicalModel model(makePhysicalScene(settings(), 32));
    const VectorXd truth = disc(model.scene());
    const auto error = [&](const VectorXd& t) {
        return 100.0 * ((t - truth).array().abs() / truth.array()).mean();
    };
    const ContrastOptions contrast{.maxIterations = 500};
    std::vector<std::pair<const char*, double>> errors;
    for (auto _ : state) {
        errors.clear();
        for (const Regularization r : {Regularization::tv, Regularization::tikhonov}) {
            GaussNewtonOptions gn;
            gn.regularization = r;
            gn.lCurveEachStep = true;  // as the physical model's runs weigh the Tikhonov penalty
            errors.emplace_back(r == Regularization::tv ? "gauss_newton" : "dbim",
                                error(gaussNewton(model, measured, gn).t));
        }
        errors.emplace_back(
            "bim", error(bornIterative(model, measured, {.maxIterations = 20}).eps.real()));
        errors.emplace_back("csi",
                            error(contrastSourceInversion(model, measured, contrast).eps.real()));
        errors.emplace_back(
            "mr_csi",
            error(multiplicativeContrastSourceInversion(model, measured, contrast).eps.real()));
        errors.emplace_back("som",
                            error(subspaceOptimisation(model, measured, contrast).eps.real()));
    }
    for (const auto& [name, percent] : errors) {
        state.counters[std::string(name) + "_error_percent"] = percent;
    }
}
BENCHMARK(BM_CompareSixMethods)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_TeForwardSolve(benchmark::State& state) {
    forwardSolve<TeModel>(state);
}
BENCHMARK(BM_TeForwardSolve)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TeJacobian(benchmark::State& state) {
    const TeModel model(makePhysicalScene(settings(), state.range(0)));
    const VectorXcd eps = disc(model.scene()).cast<cdouble>();
    MatrixXcd j;
    for (auto _ : state) {
        model.jacobian(eps, j);
        benchmark::DoNotOptimize(j.data());
    }
}
BENCHMARK(BM_TeJacobian)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// A Gauss-Newton trial map's TE field for the 8 transmitters of the laboratory's 2005 file, the
// disc at permittivity 2 and 2.05 in turn: solved from zero (field) or, the second argument 1,
// from the last map's fields (fieldNearLast), as the line search's and the hop's trial maps are.
void BM_TeTrialField(benchmark::State& state) {
    PhysicalSettings s = settings();
    s.incidences = 8;
    const TeModel model(makePhysicalScene(s, state.range(0)));
    const VectorXcd first = disc(model.scene()).cast<cdouble>();
    const VectorXcd second = 1.0 + 1.05 * (first.array() - 1.0);
    const bool nearLast = state.range(1) == 1;
    model.field(first);
    bool atSecond = false;
    for (auto _ : state) {
        atSecond = !atSecond;
        const VectorXcd& eps = atSecond ? second : first;
        const MatrixXcd field = nearLast ? model.fieldNearLast(eps) : model.field(eps);
        benchmark::DoNotOptimize(field.data());
    }
}
BENCHMARK(BM_TeTrialField)
    ->ArgsProduct({{32, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korvane
