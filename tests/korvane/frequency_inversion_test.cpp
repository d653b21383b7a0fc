// The inversion model over frequencies and loss: its data and Jacobian against the physical
// model of each frequency, and Gauss-Newton over several frequencies of line sources.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "cylinder_series.h"
#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/physical_inversion.h"
#include "korvane/physical_model/te_model.h"
#include "korvane/platform/random.h"
#include "korvane/runs/reconstruct.h"

namespace korvane {
namespace {

// Two frequencies (wavelengths 1 and 0.6) of four line sources and six receivers, the receiver
// facing each source left out, the second frequency weighted four times the first.
struct TwoFrequencies {
    static constexpr Index n = 5;
    std::vector<FrequencyModel> models;

    TwoFrequencies() {
        PhysicalSettings settings{.wavelength = 1.0,
                                  .side = 1.0,
                                  .radius = 2.0,
                                  .incidences = 4,
                                  .receivers = 6,
                                  .sourceRadius = 2.5};
        SceneLayout layout = layoutOf(settings);
        layout.measured = MaskXb::Ones(6, 4);
        layout.measured(0, 0) = false;
        layout.measured(3, 2) = false;
        for (const double wavelength : {1.0, 0.6}) {
            models.push_back({std::make_shared<const PhysicalModel>(
                                  makePhysicalScene(layout, wavelength, 4.0, n)),
                              wavelength / 1.0, wavelength == 1.0 ? 0.5 : 2.0});
        }
    }
};

// eps' of 2.5 and 1.8 in two cells and the loss q = 0.4 in one of them.
VectorXd lossyUnknowns(Index n) {
    VectorXd t = VectorXd::Ones(2 * n * n);
    t.tail(n * n).setZero();
    t(7) = 2.5;
    t(13) = 1.8;
    t(n * n + 7) = 0.4;
    return t;
}

TEST(FrequencyInversion, DataAreTheMeasuredValuesOfEachFrequencyWeighted) {
    const TwoFrequencies scenes;
    const PhysicalInversion inversion(scenes.models, true);
    EXPECT_EQ(inversion.receivers(), 2 * (24 - 2));
    const VectorXd t = lossyUnknowns(TwoFrequencies::n);
    const MatrixXcd data = inversion.field(t);
    Index row = 0;
    for (const FrequencyModel& fm : scenes.models) {
        // eps = eps' - j q (f_ref / f), written out for the lossy cell.
        VectorXcd eps = t.head(25).cast<cdouble>();
        eps(7) -= j * 0.4 * fm.lossScale;
        const MatrixXcd field = fm.model->field(eps);
        for (Index v = 0; v < 4; ++v) {
            for (Index m = 0; m < 6; ++m) {
                if (fm.model->scene().layout.measured(m, v)) {
                    EXPECT_EQ(data(row++, 0), fm.weight * field(m, v)) << m << ", " << v;
                }
            }
        }
    }
    EXPECT_EQ(row, data.rows());
}

// The unknowns whose columns are checked: cells of eps' and of q, in the objects and outside.
constexpr Index kCheckedUnknowns[] = {0, 7, 13, 25 + 7, 25 + 20};

// (F(t + h e_k) - F(t - h e_k)) / 2h, h = 1e-4.
Eigen::VectorXcd centralDifference(const PhysicalInversion& inversion, const VectorXd& t, Index k) {
    const double h = 1e-4;
    VectorXd up = t, down = t;
    up(k) += h;
    down(k) -= h;
    return (inversion.field(up) - inversion.field(down)) / (2 * h);
}

// Columns of eps' and of q against the central differences of the data.
TEST(FrequencyInversion, JacobianOfBothMapsMatchesCentralDifferencesAtTwoFrequencies) {
    const TwoFrequencies scenes;
    const PhysicalInversion inversion(scenes.models, true);
    const VectorXd t = lossyUnknowns(TwoFrequencies::n);
    const MatrixXcd jac = inversion.jacobian(t);
    ASSERT_EQ(jac.cols(), 50);
    for (const Index k : kCheckedUnknowns) {
        const Eigen::VectorXcd column = centralDifference(inversion, t, k);
        EXPECT_LE((jac.col(k) - column).norm(), 1e-5 * column.norm()) << "unknown " << k;
    }
}

// J p along a direction of both maps against the central difference of the data, and the real
// transpose against the identity Re(y^H J p) = p^T Re(J^H y), which no formed matrix enters.
TEST(FrequencyInversion, JacobianProductsMatchCentralDifferencesAndTheirTranspose) {
    const TwoFrequencies scenes;
    const PhysicalInversion inversion(scenes.models, true);
    const VectorXd t = lossyUnknowns(TwoFrequencies::n);
    const auto products = inversion.jacobianProducts(t);
    ASSERT_NE(products, nullptr);
    const VectorXd p = VectorXd::LinSpaced(50, -1.0, 1.0).array().sin();
    const double h = 1e-4;
    const Eigen::VectorXcd difference =
        (inversion.field(t + h * p) - inversion.field(t - h * p)) / (2 * h);
    const Eigen::VectorXcd jp = products->times(p);
    EXPECT_LE((jp - difference).norm(), 1e-5 * difference.norm());

    Eigen::VectorXcd y(jp.size());
    for (Index r = 0; r < y.size(); ++r) {
        y(r) =
            cdouble(std::cos(0.7 * static_cast<double>(r)), std::sin(1.3 * static_cast<double>(r)));
    }
    const double left = y.dot(jp).real();  // Eigen's dot conjugates y
    const double right = p.dot(products->adjointTimes(y));
    EXPECT_LE(std::abs(left - right), 1e-12 * std::abs(left));
}

// The squared norms of the columns, summed over the measured values of each frequency, against
// the columns of the central differences along each unknown.
TEST(FrequencyInversion, JacobianColumnNormsAreThoseOfItsColumns) {
    const TwoFrequencies scenes;
    const PhysicalInversion inversion(scenes.models, true);
    const VectorXd t = lossyUnknowns(TwoFrequencies::n);
    const VectorXd norms = inversion.jacobianProducts(t)->columnSquaredNorms();
    ASSERT_EQ(norms.size(), 50);
    for (const Index k : kCheckedUnknowns) {
        const double expected = centralDifference(inversion, t, k).squaredNorm();
        EXPECT_NEAR(norms(k), expected, 1e-5 * expected) << "unknown " << k;
    }
}

// The two frequencies' models in TE, or the first in TM and the second in TE.
std::vector<FrequencyModel> withTe(const TwoFrequencies& scenes, bool firstTm) {
    std::vector<FrequencyModel> models = scenes.models;
    for (std::size_t f = firstTm ? 1 : 0; f < models.size(); ++f) {
        models[f].model = std::make_shared<const TeModel>(models[f].model->scene());
    }
    return models;
}

struct TeProductsCase {
    const char* name;
    bool lossy;
    bool firstTm;
};

class TeJacobianProducts : public ::testing::TestWithParam<TeProductsCase> {};

// TE's J p, Re(J^H y) and column norms from the faces' factors against the TE Jacobian formed
// (itself checked against central differences in te_model_test), over the measured rows only:
// J p and Re(J^T y) of the real matrix [Re J; Im J], and the squared norms of its columns. The
// factors' adjoint fields are solved to 1e-4, as they only steer the steps, the formed J's to the
// model's 1e-10: they agree to 1e-3.
TEST_P(TeJacobianProducts, MatchTheFormedJacobian) {
    const TeProductsCase& c = GetParam();
    const PhysicalInversion inversion(withTe(TwoFrequencies(), c.firstTm), c.lossy);
    VectorXd t = lossyUnknowns(TwoFrequencies::n);
    if (!c.lossy) {
        t.conservativeResize(25);
    }
    const MatrixXcd jac = inversion.jacobian(t);
    const auto products = inversion.jacobianProducts(t);
    ASSERT_NE(products, nullptr);
    const VectorXd p = VectorXd::LinSpaced(t.size(), -1.0, 1.0).array().sin();
    const Eigen::VectorXcd jp = jac * p.cast<cdouble>();
    EXPECT_LE((products->times(p) - jp).norm(), 1e-3 * jp.norm());

    Eigen::VectorXcd y(jac.rows());
    for (Index r = 0; r < y.size(); ++r) {
        y(r) =
            cdouble(std::cos(0.7 * static_cast<double>(r)), std::sin(1.3 * static_cast<double>(r)));
    }
    const VectorXd jty = (jac.adjoint() * y).real();
    EXPECT_LE((products->adjointTimes(y) - jty).norm(), 1e-3 * jty.norm());

    const VectorXd norms = jac.colwise().squaredNorm().transpose();
    EXPECT_LE((products->columnSquaredNorms() - norms).norm(), 1e-3 * norms.norm());
    // From the kept fields of t, the field of t to within the solver's tolerance.
    const MatrixXcd field = inversion.field(t);
    EXPECT_LE((inversion.fieldNearLast(t) - field).norm(), 1e-8 * field.norm());
}

INSTANTIATE_TEST_SUITE_P(FrequencyInversion, TeJacobianProducts,
                         ::testing::Values(TeProductsCase{"Te", false, false},
                                           TeProductsCase{"TeLossy", true, false},
                                           TeProductsCase{"TmAndTeLossy", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A model as its inversion, its Jacobian only formed: Gauss-Newton's dense steps.
class FormedOnly final : public LinearisedModel {
  public:
    explicit FormedOnly(const PhysicalInversion& model) : model_(model) {}
    Index side() const override { return model_.side(); }
    Index receivers() const override { return model_.receivers(); }
    Index incidences() const override { return model_.incidences(); }
    Index maps() const override { return model_.maps(); }
    MatrixXcd field(const VectorXd& t) const override { return model_.field(t); }
    using LinearisedModel::jacobian;
    void jacobian(const VectorXd& t, MatrixXcd& j) const override { model_.jacobian(t, j); }

  private:
    const PhysicalInversion& model_;
};

// Gauss-Newton on TE data of a disc of 1.6 on 26 x 26 cells (the least mesh whose steps are by
// products), four iterations of a fixed weight: the steps by products (conjugate gradients to
// 1e-3) end on the map of the dense steps.
TEST(FrequencyInversion, TeGaussNewtonByProductsEndsWhereTheDenseStepsDo) {
    const Index n = 26;
    ASSERT_EQ(n * n, kProductsFromUnknowns);
    PhysicalSettings settings{.wavelength = 1.0,
                              .side = 1.0,
                              .radius = 2.0,
                              .incidences = 6,
                              .receivers = 12,
                              .sourceRadius = 2.5};
    const auto te = std::make_shared<const TeModel>(makePhysicalScene(settings, n));
    const PhysicalInversion inversion({{te}}, false);
    const VectorXd truth =
        cylinder::cylinderMap(te->scene(), cylinder::Cylinder{1.6, 0.25, 0.1, -0.05}).real();
    const MatrixXcd data = inversion.field(truth);
    const GaussNewtonOptions options{.lambda = 1e-2, .maxIterations = 4};
    const GaussNewtonResult products = gaussNewton(inversion, data, options);
    const GaussNewtonResult dense = gaussNewton(FormedOnly(inversion), data, options);
    EXPECT_GT(products.t.maxCoeff(), 1.3);
    EXPECT_LE((products.t - dense.t).norm(), 1e-4 * dense.t.norm());
}

TEST(FrequencyInversion, RefusesScenesThatDoNotShareTheirLayout) {
    TwoFrequencies scenes;
    PhysicalSettings other{.wavelength = 0.5, .side = 1.0, .radius = 2.0, .incidences = 3};
    scenes.models.push_back({std::make_shared<const PhysicalModel>(makePhysicalScene(other, 5))});
    EXPECT_THROW(PhysicalInversion(scenes.models, false), Error);
    EXPECT_THROW(PhysicalInversion({}, false), Error);
}

// Two discs of 3 closer than half the longest wavelength, from data of a mesh twice as fine with
// noise at 30 dB: hopping through the frequencies separates them, the lowest one alone does not.
MatrixXd twoDiscs(Index n, double side) {
    MatrixXd map = MatrixXd::Ones(n, n);  // element (j, i): row i, column j
    for (Index i = 0; i < n; ++i) {
        for (Index k = 0; k < n; ++k) {
            const double x =
                (static_cast<double>(k) + 0.5) / static_cast<double>(n) * side - side / 2;
            const double y =
                side / 2 - (static_cast<double>(i) + 0.5) / static_cast<double>(n) * side;
            if (std::hypot(x - 0.02, y) < 0.012 || std::hypot(x + 0.02, y) < 0.012) {
                map(k, i) = 3.0;
            }
        }
    }
    return map;
}

double objectError(const RowVectorXd& ret, const MatrixXd& truth) {
    const VectorXd t = truth.reshaped();
    double error = 0;
    Index cells = 0;
    for (Index c = 0; c < t.size(); ++c) {
        if (t(c) > 1) {
            error += std::abs(ret(c) - t(c)) / t(c);
            ++cells;
        }
    }
    return error / static_cast<double>(cells);
}

TEST(FrequencyInversion, HoppingSeparatesTwoDiscsThatOneLowFrequencyBlurs) {
    std::ostringstream log;
    RunOptions options;
    options.method = Method::gaussNewton;
    options.model = Model::physical;
    options.incidences = 18;
    options.snrDb = 30;
    options.side = 0.15;
    options.radius = 0.76;
    options.sourceRadius = 0.72;
    options.writeProgress = false;
    options.log = &log;
    options.dataMap = twoDiscs(48, 0.15);
    const MatrixXd truth = twoDiscs(24, 0.15);

    options.frequencies = {2e9};
    resetRandomEngine();
    const double low = objectError(reconstruct(24, 1, truth, 15, 36, options), truth);
    options.frequencies = {2e9, 4e9, 6e9, 8e9};
    resetRandomEngine();
    const double hopped = objectError(reconstruct(24, 1, truth, 15, 36, options), truth);
    RecordProperty("low", std::to_string(low));
    RecordProperty("hopped", std::to_string(hopped));
    EXPECT_LE(hopped, 0.15);
    EXPECT_GE(low, 1.5 * hopped);
}

}  // namespace
}  // namespace korvane
