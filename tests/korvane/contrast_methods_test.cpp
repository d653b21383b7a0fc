// The methods that reconstruct the physical model's contrast directly, on data from the series
// (not from the model that inverts them): each finds a disc where it is and about as strong as it
// is, the contrast source iterations lower their cost, and bad settings are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "cylinder_series.h"
#include "korvane/methods/born.h"
#include "korvane/methods/contrast_source.h"
#include "korvane/methods/subspace_optimisation.h"
#include "korvane/regularisation/bounded_tikhonov.h"

namespace korvane {
namespace {

using namespace cylinder;

using ContrastMethod = ContrastResult (*)(const PhysicalModel&, const MatrixXcd&,
                                          const ContrastOptions&);

// CSI and MR-CSI take the contrast-source view of either polarisation's model; here TM's.
ContrastResult csi(const PhysicalModel& model, const MatrixXcd& measured,
                   const ContrastOptions& options) {
    return contrastSourceInversion(model, measured, options);
}

ContrastResult mrCsi(const PhysicalModel& model, const MatrixXcd& measured,
                     const ContrastOptions& options) {
    return multiplicativeContrastSourceInversion(model, measured, options);
}

ContrastResult som(const PhysicalModel& model, const MatrixXcd& measured,
                   const ContrastOptions& options) {
    return subspaceOptimisation(model, measured, options);
}

// A disc of radius 0.25 wavelengths, reconstructed on 16 x 16.
struct DiscOfContrast : public ::testing::Test, SeriesDisc {
    DiscOfContrast() : SeriesDisc(0.25, 16) {}

    // The integral of eps - 1 around the disc (within 1.5 radii, which holds the edge that a
    // reconstruction smooths) over the disc's area, to compare with its contrast, and the largest
    // |eps - 1| well away from it.
    std::pair<cdouble, double> insideAndAway(const VectorXcd& eps) const {
        cdouble integral = 0;
        double away = 0;
        const double cell = model.scene().d * model.scene().d;
        for (Index c = 0; c < eps.size(); ++c) {
            if (distance(c) < 1.5 * disc.radius) {
                integral += (eps(c) - 1.0) * cell;
            } else if (distance(c) > 2 * disc.radius) {
                away = std::max(away, std::abs(eps(c) - 1.0));
            }
        }
        return {integral / (std::numbers::pi * disc.radius * disc.radius), away};
    }
};

struct MethodCase {
    const char* name;
    ContrastMethod method;
    int iterations;
    double tolerance;  // of the contrast, relative
};

// Born's linearisation holds for a weak disc only: it gets contrast 0.05, the others 0.5.
TEST_F(DiscOfContrast, EachMethodFindsTheDiscAndItsContrast) {
    const MethodCase cases[] = {
        {"born", born, 1, 0.15},     {"bim", bornIterative, 20, 0.15}, {"csi", csi, 300, 0.1},
        {"mr-csi", mrCsi, 300, 0.1}, {"som", som, 300, 0.1},
    };
    for (const MethodCase& c : cases) {
        const double contrast = c.method == born ? 0.05 : 0.5;
        const ContrastResult r = c.method(model, measured(1.0 + contrast),
                                          {.upper = 3.0, .maxIterations = c.iterations});
        const auto [inside, away] = insideAndAway(r.eps);
        EXPECT_NEAR(inside.real(), contrast, c.tolerance * contrast) << c.name;
        EXPECT_EQ(inside.imag(), 0.0) << c.name;
        EXPECT_LT(away, 0.25 * contrast) << c.name;
        EXPECT_LE(r.iterations, c.iterations) << c.name;
    }
}

// Given a noise level, BIM stops at the first iteration whose misfit is down to 1.1 times it: here
// levels between the misfits of successive iterations of a run without one.
TEST_F(DiscOfContrast, BornIterativeStopsAtTheNoiseLevel) {
    const MatrixXcd data = measured(1.5);
    std::vector<double> free;
    ContrastOptions options{.upper = 3.0, .maxIterations = 20};
    options.onIteration = [&](const IterationReport& r, const VectorXcd&) {
        free.push_back(r.misfit);
    };
    bornIterative(model, data, options);
    ASSERT_GE(free.size(), 3u);
    for (const std::size_t stop : {std::size_t{1}, free.size() - 2}) {
        std::vector<double> misfits;
        options.noiseLevel = (free[stop] + free[stop - 1]) / 2 / 1.1;
        options.onIteration = [&](const IterationReport& r, const VectorXcd&) {
            misfits.push_back(r.misfit);
        };
        const ContrastResult r = bornIterative(model, data, options);
        EXPECT_EQ(misfits.size(), stop + 1);
        EXPECT_EQ(r.iterations, static_cast<int>(stop) + 1);
        EXPECT_EQ(misfits, std::vector<double>(free.begin(), free.begin() + stop + 1));
    }
}

// A lossy disc: the loss appears as -Im chi where the disc is, within its bound.
TEST_F(DiscOfContrast, ContrastSourceInversionFindsTheLoss) {
    const ContrastResult r = contrastSourceInversion(
        model, measured({1.4, -0.3}), {.lossy = true, .upper = 3.0, .maxIterations = 300});
    const auto [inside, away] = insideAndAway(r.eps);
    EXPECT_NEAR(inside.real(), 0.4, 0.06);
    EXPECT_NEAR(-inside.imag(), 0.3, 0.06);
    EXPECT_LE((-r.eps.imag()).maxCoeff(), 2.0);
}

// Every step of the sources lowers the cost at the contrast it started from, and the contrast's
// step lowers the object error: the cost after each iteration never rises above the last one's
// by more than the change of the object error's normalisation, which vanishes as chi settles.
TEST_F(DiscOfContrast, CsiCostFallsIterationByIteration) {
    std::vector<double> costs;
    ContrastOptions options{.upper = 3.0, .maxIterations = 200};
    options.onIteration = [&](const IterationReport& r, const VectorXcd&) {
        costs.push_back(r.objective);
    };
    contrastSourceInversion(model, measured(1.5), options);
    ASSERT_EQ(costs.size(), 200u);
    for (std::size_t i = 50; i < costs.size(); ++i) {
        EXPECT_LE(costs[i], costs[i - 1] * (1 + 1e-3)) << i;
    }
    EXPECT_LT(costs.back(), 0.1 * costs.front());
}

// On a measurement the sources' iterations end at the first one whose misfit, above 1.1 times the
// noise level, is more than 0.95 times the misfit 20 iterations before; under a noise level that
// every misfit is within they run on, and without the setting they run on whatever the misfit.
TEST_F(DiscOfContrast, ContrastSourceIterationsEndWhereTheMisfitStalls) {
    const MatrixXcd data = measured(1.5);
    std::vector<double> misfits;
    ContrastOptions options{.upper = 3.0, .maxIterations = 300};
    options.onIteration = [&](const IterationReport& r, const VectorXcd&) {
        misfits.push_back(r.misfit);
    };
    contrastSourceInversion(model, data, options);
    ASSERT_EQ(misfits.size(), 300u);
    const double noise = 1e-6;
    std::size_t stall = 20;
    while (stall + 1 < misfits.size() && misfits[stall] <= 0.95 * misfits[stall - 20]) {
        ++stall;
    }
    ASSERT_LT(stall + 1, misfits.size()) << "the misfit never stalls here";
    const std::vector<double> free = misfits;
    for (const auto& [level, ends, iterations] :
         {std::tuple{noise, true, static_cast<int>(stall) + 1},
          std::tuple{*std::max_element(free.begin(), free.end()), true, 300},
          std::tuple{noise, false, 300}}) {
        misfits.clear();
        options.noiseLevel = level;
        options.endWhereStalled = ends;
        EXPECT_EQ(contrastSourceInversion(model, data, options).iterations, iterations)
            << level << " " << ends;
    }
}

// With no dominant singular value kept, the subspace method's sources are all sought: it is the
// contrast source problem started from zero sources.
TEST_F(DiscOfContrast, SubspaceMethodWithoutDominantPartIsTheContrastSourceProblem) {
    const MatrixXcd f = measured(1.5);
    const ContrastOptions options{.upper = 3.0, .maxIterations = 20};
    const ContrastResult som0 = subspaceOptimisation(model, f, options, 0);
    const ContrastResult plain = contrastSourceIterations(
        model, f, options, MatrixXcd::Zero(model.scene().cells(), 16), ContrastUpdate::closedForm);
    EXPECT_EQ(som0.eps, plain.eps);
}

TEST_F(DiscOfContrast, DominantSingularValuesComeFromTheReceiversSpectrum) {
    const Index l = dominantSingularValues(model);
    // A domain of 1.2 wavelengths reaches the receivers through about 2 k0 a + 1 harmonics,
    // a = 0.6 sqrt 2 its half diagonal: some 11.
    EXPECT_GE(l, 7);
    EXPECT_LE(l, 16);
}

// Born's normal equations from the kernel's Gram matrix against those of the real problem's
// rows G_S(m, :) .* E_v^T, formed one by one, for random fields and data.
TEST_F(DiscOfContrast, BornNormalEquationsAreThoseOfTheRows) {
    const MatrixXcd& gs = model.receiverKernel();
    const Index m = gs.rows(), n = gs.cols(), v = 3;
    const MatrixXcd fields = MatrixXcd::Random(n, v), measured = MatrixXcd::Random(m, v);
    MatrixXcd a(m * v, n);
    for (Index k = 0; k < v; ++k) {
        a.middleRows(k * m, m) = gs * fields.col(k).asDiagonal();
    }
    const VectorXcd b = measured.reshaped();
    const BornNormalEquations born(gs);
    for (const bool lossy : {false, true}) {
        MatrixXd ar(2 * m * v, lossy ? 2 * n : n);
        if (lossy) {
            ar << a.real(), -a.imag(), a.imag(), a.real();
        } else {
            ar << a.real(), a.imag();
        }
        const VectorXd br = (VectorXd(2 * m * v) << b.real(), b.imag()).finished();
        const NormalEquations normal = born(fields, measured, lossy);
        const MatrixXd gram = ar.transpose() * ar;
        EXPECT_LT((MatrixXd(normal.gram.triangularView<Eigen::Lower>()) -
                   MatrixXd(gram.triangularView<Eigen::Lower>()))
                      .norm(),
                  1e-12 * gram.norm())
            << lossy;
        EXPECT_LT((normal.atb - ar.transpose() * br).norm(), 1e-12 * normal.atb.norm()) << lossy;
        EXPECT_NEAR(normal.bSquared, br.squaredNorm(), 1e-12 * br.squaredNorm()) << lossy;
    }
}

// Born's contrast against the bounded Tikhonov solution of its real problem formed row by row,
// the weight at the L-curve's corner, where the data outnumber the cells and where they do not
// (the corner then comes from the rows' smaller Gram matrix).
TEST(BornApproximation, IsTheBoundedTikhonovSolutionOfItsRows) {
    for (const auto& [incidences, receivers] : {std::pair<Index, Index>{16, 32}, {4, 12}}) {
        const PhysicalModel model(makePhysicalScene(cylinderSettings(incidences, receivers), 16));
        const MatrixXcd measured = seriesAtReceivers(model.scene(), Cylinder{1.1, 0.25, 0.2, -0.1});
        const MatrixXcd& gs = model.receiverKernel();
        const MatrixXcd& incident = model.scene().incident;
        const Index m = gs.rows(), n = gs.cols();
        MatrixXd a(2 * m * incidences, n);
        VectorXd b(2 * m * incidences);
        for (Index v = 0; v < incidences; ++v) {
            const MatrixXcd rows = gs * incident.col(v).asDiagonal();
            a.middleRows(v * m, m) = rows.real();
            a.middleRows((incidences + v) * m, m) = rows.imag();
            b.segment(v * m, m) = measured.col(v).real();
            b.segment((incidences + v) * m, m) = measured.col(v).imag();
        }
        const TikhonovProblem unbounded(a, b);
        const double alpha = unbounded.lCurveWeight();
        const VectorXd expected =
            boundedTikhonov(normalEquations(a, b), alpha, VectorXd::Zero(n),
                            VectorXd::Constant(n, 3.0), unbounded.solution(alpha));
        const VectorXcd chi = born(model, measured, {}).eps - VectorXcd::Ones(n);
        EXPECT_LT(chi.imag().norm(), 1e-12) << incidences;
        EXPECT_LT((chi.real() - expected).norm(), 1e-6 * expected.norm()) << incidences;
    }
}

// CSI and MR-CSI of one contrast from the data of several polarisations, each part's errors
// relative to its own norms. The same data twice give the single run's map. Two parts that
// disagree (the disc's data at contrast 0.3 and at 0.7) meet between the two single maps, and
// where one part's incident field and data are 1024 times larger (the same contrast, its sources
// 1024 times larger), it weighs no more than before: the same map and misfit.
TEST_F(DiscOfContrast, PolarisationsTogetherWeighEachByItsOwnNorms) {
    PhysicalScene loud = model.scene();
    loud.incident *= 1024;
    const PhysicalModel louder(loud);
    const MatrixXcd weak = measured(1.3), strong = measured(1.7);
    const ContrastOptions options{.upper = 3.0, .maxIterations = 60};
    for (const ContrastUpdate update :
         {ContrastUpdate::closedForm, ContrastUpdate::multiplicative}) {
        const auto run = [&](const std::vector<PolarisationData>& data) {
            return update == ContrastUpdate::closedForm
                       ? contrastSourceInversion(data, options)
                       : multiplicativeContrastSourceInversion(data, options);
        };
        const ContrastResult once = run({{model, weak}});
        const ContrastResult twice = run({{model, weak}, {model, weak}});
        EXPECT_LT((twice.eps - once.eps).norm(), 1e-9 * once.eps.norm());
        EXPECT_NEAR(twice.misfit, once.misfit, 1e-9);
        const ContrastResult both = run({{model, weak}, {model, strong}});
        const ContrastResult scaled = run({{model, weak}, {louder, 1024.0 * strong}});
        EXPECT_LT((scaled.eps - both.eps).norm(), 1e-9 * both.eps.norm());
        EXPECT_NEAR(scaled.misfit, both.misfit, 1e-9);
        const double weakContrast = insideAndAway(once.eps).first.real();
        const double strongContrast = insideAndAway(run({{model, strong}}).eps).first.real();
        const double bothContrast = insideAndAway(both.eps).first.real();
        EXPECT_GT(bothContrast, weakContrast + 0.1);
        EXPECT_LT(bothContrast, strongContrast - 0.1);
    }
}

TEST_F(DiscOfContrast, BadSettingsAreRefused) {
    const MatrixXcd f = measured(1.5);
    EXPECT_THROW(born(model, MatrixXcd::Ones(3, 3), {}), Error);
    EXPECT_THROW(bornIterative(model, MatrixXcd::Zero(32, 16), {}), Error);
    EXPECT_THROW(contrastSourceInversion(model, f, {.upper = 1.0}), Error);
    EXPECT_THROW(multiplicativeContrastSourceInversion(model, f, {.maxIterations = 0}), Error);
    EXPECT_THROW(subspaceOptimisation(model, f, {}, 33), Error);
    // Polarisations of one contrast share its mesh.
    const PhysicalModel coarser(makePhysicalScene(cylinderSettings(16, 32), 8));
    EXPECT_THROW(contrastSourceInversion({{model, f}, {coarser, f}}, {}), Error);
    EXPECT_THROW(contrastSourceInversion(std::vector<PolarisationData>{}, {}), Error);
}

// Each transmitter measured only by the receivers from 60 to 300 degrees away from where its wave
// comes from, as in the laboratory: the subspace method takes each one's dominant part from its
// own receivers, finds the disc as on the full data, and keeps no more singular values than
// those receivers give.
TEST_F(DiscOfContrast, SubspaceMethodTakesEachTransmittersOwnReceivers) {
    using std::numbers::pi;
    SceneLayout layout = layoutOf(cylinderSettings(16, 32));
    layout.measured.resize(32, 16);
    for (Index r = 0; r < 32; ++r) {
        for (Index v = 0; v < 16; ++v) {
            const double apart = std::remainder(2 * pi * (r - 2 * v) / 32 - pi, 2 * pi);
            layout.measured(r, v) = std::abs(apart) >= pi / 3 - 1e-9;
        }
    }
    const PhysicalModel masked(makePhysicalScene(layout, 1.0, 4.0, 16));
    const MatrixXcd f = measured(1.5).cwiseProduct(measuredMask(masked).cast<cdouble>());
    const ContrastResult r = subspaceOptimisation(masked, f, {.upper = 3.0, .maxIterations = 300});
    const auto [inside, away] = insideAndAway(r.eps);
    EXPECT_NEAR(inside.real(), 0.5, 0.05);
    EXPECT_LT(away, 0.125);
    const Index receivers = measuredMask(masked).col(0).cast<Index>().sum();
    EXPECT_THROW(subspaceOptimisation(masked, f, {}, receivers + 1), Error);
    EXPECT_NO_THROW(subspaceOptimisation(masked, f, {.maxIterations = 1}, receivers - 1));
}

}  // namespace
}  // namespace korvane
