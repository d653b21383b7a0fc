// Gauss-Newton on the physical model without the inverse crime: the measurement is synthesised
// on a mesh twice as fine as the one inverted on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/runs/reconstruct.h"

namespace korvane {
namespace {

// A disc of 2 and a rectangle of 1.5 in a background of 1, sampled at the cell centres.
VectorXd twoObjects(const PhysicalScene& scene) {
    VectorXd eps = VectorXd::Ones(scene.cells());
    const double side = scene.settings.side;
    for (Index c = 0; c < scene.cells(); ++c) {
        const double x = scene.xn(c) / side;
        const double y = scene.yn(c) / side;
        if (std::hypot(x + 0.2, y - 0.15) < 0.18) {
            eps(c) = 2.0;
        }
        if (x > 0.1 && x < 0.35 && y > -0.35 && y < -0.1) {
            eps(c) = 1.5;
        }
    }
    return eps;
}

// Domain one wavelength wide, 8 incidences, 16 receivers at three wavelengths.
PhysicalSettings runSettings() {
    return {.wavelength = 1.0, .side = 1.0, .radius = 3.0, .incidences = 8, .receivers = 16};
}

TEST(PhysicalInversion, ReconstructsFromDataOfAFinerMeshWithinFivePercent) {
    const PhysicalSettings settings = runSettings();
    const PhysicalModel fine(makePhysicalScene(settings, 32));
    const MatrixXcd measured = fine.field(twoObjects(fine.scene()));
    const PhysicalModel model(makePhysicalScene(settings, 16));

    const GaussNewtonResult result = gaussNewton(model, measured);
    const VectorXd truth = twoObjects(model.scene());
    const double meanError = ((result.t - truth).array().abs() / truth.array()).mean();
    EXPECT_LE(meanError, 0.05);
    EXPECT_GE(result.t.minCoeff(), 1.0);
    EXPECT_LE(result.t.maxCoeff(), 4.0);
}

// On 28 x 28 cells the steps come from the Jacobian's products by conjugate gradients, never
// forming it: as accurate, and the same bit for bit on one thread and on two.
TEST(PhysicalInversion, StepsFromTheJacobiansProductsReconstructAsWellOnAnyThreads) {
    const PhysicalSettings settings = runSettings();
    const PhysicalModel fine(makePhysicalScene(settings, 56));
    const MatrixXcd measured = fine.field(twoObjects(fine.scene()));
    const auto reconstruction = [&](int threads) {
        setThreadCount(threads);
        const PhysicalModel model(makePhysicalScene(settings, 28));
        return gaussNewton(model, measured, {.noiseLevel = 0.01});
    };
    const GaussNewtonResult one = reconstruction(1);
    const GaussNewtonResult two = reconstruction(2);
    setThreadCount(0);
    const VectorXd truth = twoObjects(makePhysicalScene(settings, 28));
    EXPECT_LE(((one.t - truth).array().abs() / truth.array()).mean(), 0.05);
    EXPECT_EQ(one.t, two.t);
}

// Under the Tikhonov penalty with no noise level, a weight at each iteration's L-curve corner keeps
// the map from fitting the coarser model's own error, which the weight falling to its floor lets
// it fit. Every iteration reports a weight of its own, and the run ends at the iteration whose
// curve has no corner left above the floor of its span.
TEST(PhysicalInversion, TikhonovWeightsAtEachStepsCornerBeatTheFallingPaths) {
    const PhysicalSettings settings = runSettings();
    const PhysicalModel fine(makePhysicalScene(settings, 32));
    const MatrixXcd measured = fine.field(twoObjects(fine.scene()));
    const PhysicalModel model(makePhysicalScene(settings, 16));
    const VectorXd truth = twoObjects(model.scene());
    const auto errorOf = [&truth](const VectorXd& t) {
        return ((t - truth).array().abs() / truth.array()).mean();
    };
    GaussNewtonOptions options{.regularization = Regularization::tikhonov};
    const GaussNewtonResult paths = gaussNewton(model, measured, options);
    options.lCurveEachStep = true;
    std::vector<double> weights;
    options.onIteration = [&weights](const IterationReport& r, const VectorXd&) {
        weights.push_back(r.lambda);
    };
    const GaussNewtonResult corners = gaussNewton(model, measured, options);
    EXPECT_LT(errorOf(corners.t), 0.75 * errorOf(paths.t));
    ASSERT_GE(weights.size(), 2u);
    EXPECT_NE(weights.front(), weights.back());
    EXPECT_EQ(corners.reason, StopReason::noCorner);
}

// With a known noise level, a Tikhonov run ends at the first iteration that, at the noise level
// (misfit within 1.1 times it) and with its weight unchanged, lowers the objective by no more than
// 0.1 %: where the map would otherwise drift into the noise.
TEST(PhysicalInversion, TikhonovAtTheNoiseLevelEndsWhereTheObjectiveGoesFlat) {
    const PhysicalSettings settings = runSettings();
    const PhysicalModel fine(makePhysicalScene(settings, 32));
    MatrixXcd measured = fine.field(twoObjects(fine.scene()));
    MatrixXcd noise(measured.rows(), measured.cols());
    for (Index k = 0; k < noise.size(); ++k) {
        noise.reshaped()(k) = std::polar(1.0 + 0.5 * std::sin(3.7 * k), 2.3 * k * k);
    }
    const double level = 0.03;
    measured += noise * (level * measured.norm() / noise.norm());
    const PhysicalModel model(makePhysicalScene(settings, 16));

    struct Report {
        double misfit, lambda, objective;
    };
    std::vector<Report> reports;
    GaussNewtonOptions options{.regularization = Regularization::tikhonov, .noiseLevel = level};
    options.onIteration = [&reports](const IterationReport& r, const VectorXd&) {
        reports.push_back({r.misfit, r.lambda, r.objective});
    };
    const GaussNewtonResult result = gaussNewton(model, measured, options);
    EXPECT_EQ(result.reason, StopReason::noiseLevel);
    const auto flat = [&reports, level](std::size_t k) {
        const Report &before = reports[k - 1], &now = reports[k];
        return now.misfit <= 1.1 * level && now.lambda == before.lambda &&
               before.objective - now.objective <= 1e-3 * before.objective;
    };
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(flat(reports.size() - 1));
    for (std::size_t k = 1; k + 1 < reports.size(); ++k) {
        EXPECT_FALSE(flat(k)) << "iteration " << k + 1;
    }
}

// The same through reconstruct(): maps laid out as matPermittivity, element (j, i) the cell in
// row i, column j, that is the cell order read column by column.
MatrixXd asMatrix(const VectorXd& cells, Index n) {
    return cells.reshaped(n, n);
}

RunOptions physicalRun(std::ostream& log) {
    RunOptions options;
    options.method = Method::gaussNewton;
    options.model = Model::physical;
    options.incidences = 8;
    options.side = 1.0;
    options.radius = 3.0;
    options.writeProgress = false;
    options.log = &log;
    return options;
}

TEST(PhysicalInversion, RunsThroughReconstructWithADataMapOnAnotherMesh) {
    const VectorXd truth = twoObjects(makePhysicalScene(runSettings(), 16));
    std::ostringstream log;
    RunOptions options = physicalRun(log);
    options.dataMap = asMatrix(twoObjects(makePhysicalScene(runSettings(), 32)), 32);
    const RowVectorXd t = reconstruct(16, 1.0, asMatrix(truth, 16), 100, 16, options);
    const double meanError = ((t.transpose() - truth).array().abs() / truth.array()).mean();
    EXPECT_LE(meanError, 0.05);
}

TEST(PhysicalInversion, RefusesTheSearchAndABadScene) {
    std::ostringstream log;
    RunOptions options = physicalRun(log);
    const MatrixXd map = MatrixXd::Ones(4, 4);
    options.method = Method::search;
    EXPECT_THROW(reconstruct(4, 1.0, map, 10, 16, options), Error);
    options.method = Method::gaussNewton;
    options.radius = 0.5;
    try {
        reconstruct(4, 1.0, map, 10, 16, options);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("the receivers' radius 0.5 must lie outside", 0), 0u)
            << e.what();
    }
    options.radius = 3.0;
    options.upper = 1.0;
    EXPECT_THROW(reconstruct(4, 1.0, map, 10, 16, options), Error);
}

// The physical data misfit ||E_s(ret) - E_s(true)|| / ||E_s(true)|| of a reconstruction: zero
// for the true map itself in the cell order (a transposed reading of the map would not be), and
// for an empty true map, where nothing scatters, zero when the reconstruction is empty too and
// infinite otherwise.
TEST(PhysicalDataMisfit, IsZeroForTheTruthAndDefinedForAnEmptyMap) {
    std::ostringstream log;
    const RunOptions options = physicalRun(log);
    const VectorXd object = twoObjects(makePhysicalScene(runSettings(), 8));
    const MatrixXd map = asMatrix(object, 8);
    ASSERT_NE(map, map.transpose());
    EXPECT_EQ(physicalDataMisfit(8, 1.0, map, 16, object.transpose(), options), 0.0);
    EXPECT_GT(physicalDataMisfit(8, 1.0, map, 16, map.transpose().reshaped().transpose(), options),
              0.01);

    const MatrixXd empty = MatrixXd::Ones(8, 8);
    EXPECT_EQ(physicalDataMisfit(8, 1.0, empty, 16, RowVectorXd::Ones(64), options), 0.0);
    EXPECT_EQ(physicalDataMisfit(8, 1.0, empty, 16, object.transpose(), options),
              std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace korvane
