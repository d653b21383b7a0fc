// caculate_value and the forward model's scores: the largest singular value of the residual,
// squared.
#include <gtest/gtest.h>

#include <numbers>

#include "korvane/routines/caculate_value.h"
#include "korvane/routines/einc.h"
#include "korvane/routines/escat.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"
#include "scene_handles.h"

namespace korvane::test {
namespace {

using std::numbers::pi;

// Scores residuals whose largest singular value is known in closed form, by the routine and by
// ForwardModel. The fixture fixes a small scene and its scattered field truth; subtracting a
// chosen residual from truth gives a measurement that leaves just that residual for the true map.
// Further tests cover the exact map, the ranking of maps ever further from it, and inputs of the
// wrong shape.
class Fitness : public Started {
  protected:
    void SetUp() override {
        // The base class's set-up runs first, before any routine is called.
        Started::SetUp();
        MatrixXd mat = MatrixXd::Ones(4, 4);
        mat.block(1, 1, 2, 2).setConstant(3);
        s = makeScene(4, 0.25, mat, 25);
        e = einc(s.v, s.nx, s.ny, s.xin, s.yin, s.vinc);
        truth = escat(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, e);
    }

    VectorXd routineScores(const MatrixXd& pop, const MatrixXcd& measured) const {
        return caculate_value(pop, measured, s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn,
                              e);
    }

    // The true map as a population of one, scored against truth - residual: its residual is
    // the given one (up to the rounding of the subtraction).
    void expectScoreOfResidual(const MatrixXcd& residual, double expected) const {
        const MatrixXd pop = s.tmn.transpose();
        const MatrixXcd measured = truth - residual;
        // Relative to the expected score, so an expected zero would leave no room for rounding.
        const double tolerance = 1e-12 * expected;
        EXPECT_NEAR(routineScores(pop, measured)(0), expected, tolerance);
        EXPECT_NEAR(ForwardModel(s, e).scores(pop, measured)(0), expected, tolerance);
    }

    Scene s;
    MatrixXcd e, truth;
};

TEST_F(Fitness, TheTrueMapScoresZero) {
    SceneHandles h(s, e);
    h.set("pop", makeArray(MatrixXd(s.tmn.transpose())));
    h.set("Escat_mv", makeComplex(truth));
    const auto c = h.list(
        {"pop", "Escat_mv", "Xmv", "Ymv", "M", "k0", "V", "Nx", "Ny", "Xn", "Yn", "Einc_nv"});
    Handle value(mlfCaculate_value(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
                                   c[10], c[11]));
    // Exact, not near: truth came from escat, so scoring the same map has to repeat its arithmetic
    // bit for bit.
    EXPECT_EQ(realOf(value.get()), MatrixXd::Zero(1, 1));

    const ForwardModel model(s, e);
    // The model is scored against its own field, since its rounding may differ from that of escat.
    // The bound scales with the squared norm because a score is a squared field.
    const MatrixXcd modelTruth = model.scatteredField(s.tmn);
    const double scale = modelTruth.squaredNorm();
    EXPECT_LE(model.scores(s.tmn.transpose(), modelTruth)(0), 1e-12 * scale);
}

TEST_F(Fitness, AResidualWithOneNonZeroColumnScoresItsSquaredLength) {
    MatrixXcd residual = MatrixXcd::Zero(25, 5);
    // With one non-zero column the Gram matrix has a single non-zero entry, that column's squared
    // length, which is then its largest eigenvalue.
    residual.col(2) = truth.col(0) +
                      MatrixXcd::Constant(25, 1, cdouble(0.5, -0.25)) * truth.cwiseAbs().maxCoeff();
    expectScoreOfResidual(residual, residual.col(2).squaredNorm());
}

TEST_F(Fitness, OrthogonalColumnsOfEqualLengthScoreOneColumnNotAllOfThem) {
    // Columns exp(2 pi j m f / 25) with distinct frequencies f: orthogonal, each of squared
    // length 25 a^2; the Frobenius norm squared would be 5 times that.
    const double a = truth.cwiseAbs().maxCoeff();
    MatrixXcd residual(25, 5);
    for (Index v = 0; v < 5; ++v) {
        for (Index m = 0; m < 25; ++m) {
            // The frequencies run from 1 to 5 and differ by at most 4, less than 25, so each
            // product of two different columns sums to zero over the 25 rows. All five singular
            // values are then 5a, with no dominant one.
            residual(m, v) = std::polar(a, 2 * pi * static_cast<double>(m * (v + 1)) / 25);
        }
    }
    expectScoreOfResidual(residual, 25 * a * a);
}

TEST_F(Fitness, RoutineAndModelRankAPopulationAlike) {
    MatrixXd pop(10, s.n);
    for (Index i = 0; i < 10; ++i) {
        // Row i shifts the map by a ramp from -0.1 i to 0.1 i across the cells. Row 0 is exactly
        // the true map; in row 9 the shift reaches 0.9, which keeps even cells of 1 positive.
        pop.row(i) = s.tmn.transpose().array() +
                     0.1 * static_cast<double>(i) * (RowVectorXd::LinSpaced(s.n, -1, 1).array());
    }
    const VectorXd literal = routineScores(pop, truth);
    ASSERT_EQ(literal.size(), 10);
    EXPECT_EQ(literal(0), 0);
    for (Index i = 1; i < 10; ++i) {
        EXPECT_GT(literal(i), literal(i - 1));  // further from the truth, worse
    }
    const VectorXd model = ForwardModel(s, e).scores(pop, truth);
    // Measured against the largest score, because row 0 scores zero and has no relative error of
    // its own.
    EXPECT_LT((model - literal).cwiseAbs().maxCoeff(), 1e-12 * literal.maxCoeff());
}

TEST_F(Fitness, CandidatesOrAMeasurementOfTheWrongShapeAreErrors) {
    const MatrixXd wide = MatrixXd::Ones(2, s.n + 1);
    const MatrixXcd shortMeasurement = truth.topRows(24);
    // Built outside the checks, so an exception from the constructor cannot pass for the expected
    // one. Each call below has one wrong argument: a column too many, or 24 receivers instead of
    // 25.
    const ForwardModel model(s, e);
    EXPECT_THROW(routineScores(wide, truth), Error);
    EXPECT_THROW(routineScores(MatrixXd::Ones(2, s.n), shortMeasurement), Error);
    EXPECT_THROW(model.scores(wide, truth), Error);
    EXPECT_THROW(model.scores(MatrixXd::Ones(2, s.n), shortMeasurement), Error);
}

}  // namespace
}  // namespace korvane::test
