// The TE model (E in the plane, H_z along the axis) against the analytic TE series of dielectric
// cylinders, reciprocity, the thin cylinder's limit where TE and TM must agree, and its Jacobian
// against central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/entries/measurement_entry.h"
#include "korvane/runs/measurement_inversion.h"
#include "te_series.h"

namespace korvane {
namespace {

using namespace cylinder;

// The test's own TE series: E from the coefficients against central differences of the H_z
// series, E = (1/(j k0)) (dH/dy, -dH/dx).
TEST(TeSeriesHelpers, FieldIsTheCurlOfTheMagneticSeries) {
    const double k0 = 2 * pi;
    const std::vector<Cylinder> two{{2.5, 0.2, -0.2, 0.1}, {1.5, 0.15, 0.3, -0.1}};
    const Eigen::VectorXcd s =
        scatteredCoefficients(k0, two, {Source::lineSource, 0.4, 1.5, 0.8}, Polarisation::te);
    const double x = 0.9, y = -0.7, h = 1e-5;
    const auto hz = [&](double px, double py) { return fieldOf(s, k0, two, px, py); };
    const cdouble dx = (hz(x + h, y) - hz(x - h, y)) / (2 * h);
    const cdouble dy = (hz(x, y + h) - hz(x, y - h)) / (2 * h);
    const Eigen::Vector2cd e = teFieldOf(s, k0, two, x, y);
    EXPECT_LE(std::abs(e(0) - dy / (j * k0)), 1e-7 * e.norm());
    EXPECT_LE(std::abs(e(1) + dx / (j * k0)), 1e-7 * e.norm());
}

// The incident fields likewise: E = (1/(j k0)) grad H_z x z^ with H_z the TM incident E_z.
TEST(TeIncidentField, IsTheCurlOfTheMagneticField) {
    const double k0 = 2 * pi, h = 1e-6;
    for (const Transmitter& t :
         {Transmitter{Source::planeWave, 0.7}, Transmitter{Source::lineSource, 2.0, -1.2, 0.9}}) {
        const double x = 0.3, y = -0.2;
        const cdouble dx =
            (incidentField(t, k0, x + h, y) - incidentField(t, k0, x - h, y)) / (2 * h);
        const cdouble dy =
            (incidentField(t, k0, x, y + h) - incidentField(t, k0, x, y - h)) / (2 * h);
        const Eigen::Vector2cd e = teIncidentField(t, k0, x, y);
        EXPECT_LE(std::abs(e(0) - dy / (j * k0)), 1e-7 * e.norm());
        EXPECT_LE(std::abs(e(1) + dx / (j * k0)), 1e-7 * e.norm());
    }
}

struct TeCase {
    const char* name;
    Cylinder cylinder;
    double side;
    bool lineSources;
};

class TeCylinderSeries : public ::testing::TestWithParam<TeCase> {};

// At 32 and 64 cells a side: the error falls as the mesh is refined and is within 1.5 % at 64 x 64
// (0.14 to 0.70 % when written, 0.5 to 2.4 % at 32 x 32). The maps hold each cell's share of the
// disc; the faces read the cut cells as mixtures of the disc and the background, with eps's
// tensor about the edge (the faces' mean of 1 / eps alone left up to 3.2 % at 64 x 64, where the
// exact field of the map itself is 1.5 to 2.9 % from the series at eps 2.5 to 3 and radius 0.15 to
// 0.2). Plane waves on a domain of 1.2 wavelengths, line sources at 2 on one of 1.
TEST_P(TeCylinderSeries, ErrorFallsWithTheMeshWithinTheBound) {
    const TeCase& c = GetParam();
    PhysicalSettings settings = cylinderSettings(8, 32);
    settings.side = c.side;
    if (c.lineSources) {
        settings.sourceRadius = 2.0;
    }
    const double coarse = teSeriesError({c.cylinder}, 32, settings);
    const double fine = teSeriesError({c.cylinder}, 64, settings);
    RecordProperty("error32", std::to_string(coarse));
    RecordProperty("error64", std::to_string(fine));
    EXPECT_LT(fine, 0.7 * coarse);
    EXPECT_LE(fine, 0.015);
}

INSTANTIATE_TEST_SUITE_P(
    DielectricCylinders, TeCylinderSeries,
    ::testing::Values(TeCase{"PlaneEps15Radius15", {1.5, 0.15, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps15Radius20", {1.5, 0.20, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps15Radius30", {1.5, 0.30, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps20Radius15", {2.0, 0.15, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps20Radius20", {2.0, 0.20, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps20Radius30", {2.0, 0.30, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps25Radius15", {2.5, 0.15, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps25Radius20", {2.5, 0.20, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps25Radius30", {2.5, 0.30, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps30Radius15", {3.0, 0.15, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps30Radius20", {3.0, 0.20, 0.0, 0.0}, 1.2, false},
                      TeCase{"PlaneEps30Radius30", {3.0, 0.30, 0.0, 0.0}, 1.2, false},
                      TeCase{"LineEps15Radius15", {1.5, 0.15, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps15Radius20", {1.5, 0.20, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps15Radius30", {1.5, 0.30, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps20Radius15", {2.0, 0.15, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps20Radius20", {2.0, 0.20, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps20Radius30", {2.0, 0.30, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps25Radius15", {2.5, 0.15, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps25Radius20", {2.5, 0.20, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps25Radius30", {2.5, 0.30, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps30Radius15", {3.0, 0.15, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps30Radius20", {3.0, 0.20, 0.0, 0.0}, 1.0, true},
                      TeCase{"LineEps30Radius30", {3.0, 0.30, 0.0, 0.0}, 1.0, true},
                      TeCase{"Eps22Radius20OffCentre", {2.2, 0.2, 0.15, -0.1}, 1.2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A face's contrast K = I - eps_eff^-1 from the cells about it, by hand. A column of cells cut by a
// straight edge between eps 3 and 1, each holding the share f of 3: across the edge, the harmonic
// mean over the face's two cells of the mixtures' f / 3 + (1 - f), along it the arithmetic mean
// 1 - 1 / eps, no coupling between the components; a face between cells of one value keeps
// 1 - 1 / eps. An edge at 45 degrees through the diagonal cells (half of 3, eps 2): at the x-face
// between a diagonal cell and the 1 beside it <1/eps> = 5/6, 1 / <eps> = 2/3, P = [1 1; 1 1] / 2,
// K_xx = 1 - (5/6 + 2/3) / 2 = 1/4, K_xy = -(5/6 - 2/3) / 2 = -1/12, the same K_xy at the y-face
// above the diagonal cell, and the two faces coupled by the mean of their K_xy / 4, -1/48.
TEST(TeModel, FacesReadCutCellsAsMixturesOfTheMaterialsAboutThem) {
    const Index n = 8;
    const TeModel model(makePhysicalScene(cylinderSettings(2, 4), n));
    const Index faces = model.faces();
    const auto xFace = [&](Index i, Index col) { return i * (n + 1) + col; };
    const auto yFace = [&](Index i, Index col) { return faces + i * n + col; };
    const auto harmonic = [](double f) { return f / 3 + (1 - f); };
    const auto map = [&](const auto& value) {
        VectorXcd eps(n * n);
        for (Index i = 0; i < n; ++i) {
            for (Index col = 0; col < n; ++col) {
                eps(i * n + col) = value(i, col);
            }
        }
        return eps;
    };
    const FaceContrast edge = model.faceContrast(map([](Index, Index col) {
        return col < 4 ? 3.0 : col == 4 ? 0.25 * 3 + 0.75 : 1.0;
    }));
    for (Index i = 2; i <= 5; ++i) {
        EXPECT_NEAR(std::abs(edge.coeff(xFace(i, 4), xFace(i, 4)) -
                             (1 - (harmonic(1) + harmonic(0.25)) / 2)),
                    0, 1e-14);
        EXPECT_NEAR(std::abs(edge.coeff(xFace(i, 5), xFace(i, 5)) - (1 - (harmonic(0.25) + 1) / 2)),
                    0, 1e-14);
        EXPECT_NEAR(std::abs(edge.coeff(yFace(i, 4), yFace(i, 4)) - (1 - 1 / 1.5)), 0, 1e-14);
        EXPECT_EQ(edge.coeff(xFace(i, 2), xFace(i, 2)), 1 - 1 / 3.0);
        EXPECT_NEAR(std::abs(edge.coeff(xFace(i, 4), yFace(i, 4))), 0, 1e-15);
        EXPECT_NEAR(std::abs(edge.coeff(xFace(i, 5), yFace(i + 1, 4))), 0, 1e-15);
    }
    const FaceContrast diagonal = model.faceContrast(map([](Index i, Index col) {
        return col < i ? 3.0 : col == i ? 2.0 : 1.0;
    }));
    for (Index i = 3; i <= 4; ++i) {
        const Index f = xFace(i, i + 1), g = yFace(i, i);
        EXPECT_NEAR(std::abs(diagonal.coeff(f, f) - 0.25), 0, 1e-14);
        EXPECT_NEAR(std::abs(diagonal.coeff(f, g) + 1.0 / 48), 0, 1e-14);
        EXPECT_EQ(diagonal.coeff(f, g), diagonal.coeff(g, f));
    }
}

// Receivers measuring E_theta are reciprocal to electric line dipoles along theta^ at their
// places, whose incident field on the faces is the receiver's kernel row: the scattered field
// between two such dipoles, r_m^T K (I - K - G_TE K)^-1 r_s, is symmetric in m and s.
TEST(TeModel, IsReciprocal) {
    const TeModel model(makePhysicalScene(cylinderSettings(4, 12), 24));
    const VectorXcd eps = cylinderMap(
        model.scene(),
        std::vector<Cylinder>{{{2.5, -0.4}, 0.25, 0.1, 0.05}, {1.8, 0.15, -0.25, -0.2}});
    const FaceContrast kappa = model.faceContrast(eps);
    MatrixXcd d;
    model.solve(kappa, model.receiverKernel().transpose(), d);
    const MatrixXcd between = model.receiverKernel() * (kappa * d);
    EXPECT_LE((between - between.transpose()).norm(), 1e-8 * between.norm());
}

// A cylinder much thinner than the wavelength scatters as a line dipole in TE and a line charge
// in TM: with the incident E_inc at its centre, E_TE = (2 / (eps + 1)) (k0^2 + grad div) g * chi
// E_inc and E_TM = k0^2 g * chi E_inc over its area, so that at a receiver at distance r,
// direction theta, under a plane wave of direction phi,
//   E_theta,TE / E_z,TM = (2 / (eps + 1)) cos(theta - phi) (1 - H1(k0 r) / (k0 r H0(k0 r))).
TEST(TeModel, ThinCylinderScattersAsTheTmOneTurnedIntoADipole) {
    const double eps = 1.6;
    PhysicalSettings settings = cylinderSettings(2, 12);
    settings.side = 0.1;
    settings.radius = 0.8;
    const PhysicalScene scene = makePhysicalScene(settings, 32);
    const VectorXcd map = cylinderMap(scene, Cylinder{eps, 0.03, 0.0, 0.0});
    const MatrixXcd te = TeModel(scene).field(map);
    const MatrixXcd tm = PhysicalModel(scene).field(map);
    const double x0 = scene.k0 * settings.radius;
    const cdouble near = 1.0 - hankel2(1, x0) / (x0 * hankel2(0, x0));
    for (Index v = 0; v < scene.transmitters(); ++v) {
        for (Index m = 0; m < scene.receivers(); ++m) {
            const double theta = std::atan2(scene.yr(m), scene.xr(m));
            const cdouble expected =
                tm(m, v) * (2.0 / (eps + 1.0)) * std::cos(theta - scene.angles(v)) * near;
            EXPECT_LE(std::abs(te(m, v) - expected), 0.02 * tm.col(v).cwiseAbs().maxCoeff())
                << "receiver " << m << ", transmitter " << v;
        }
    }
}

// The field is not quadratic in eps: a small step, the differences of second order, and the
// scattering equation solved far below the step's own error. A face reads its square from the
// largest and smallest eps' about it, which is not differentiable where two cells tie for them:
// the lossy cylinder's map varied cell by cell, as an inversion's maps are.
TEST(TeModel, JacobianMatchesCentralDifferences) {
    PhysicalSettings settings = cylinderSettings(3, 8);
    settings.sourceRadius = 2.0;
    const TeModel model(makePhysicalScene(settings, 10), {.tolerance = 1e-14});
    VectorXcd eps = cylinderMap(model.scene(), Cylinder{{2.0, -0.3}, 0.3, 0.05, 0.0});
    for (Index k = 0; k < eps.size(); ++k) {
        eps(k) += 0.05 * std::sin(1.7 * static_cast<double>(k) + 0.3);
    }
    const MatrixXcd jac = model.jacobian(eps);
    const double h = 1e-4;

    for (const Index cell : {Index{0}, Index{44}, Index{55}, Index{99}}) {
        VectorXcd up = eps, down = eps;
        up(cell) += h;
        down(cell) -= h;
        const MatrixXcd difference = (model.field(up) - model.field(down)) / (2 * h);
        const Eigen::Map<const VectorXcd> column(difference.data(), difference.size());
        EXPECT_LE((jac.col(cell) - column).norm(), 1e-6 * column.norm()) << "cell " << cell;
    }
}

// A Gauss-Newton step's trial map solved from the last map's fields, and a derivative from the last
// one's adjoint fields, against their solves from zero: the trial's field to within the model's
// tolerance, the derivative's products to within that of its adjoint fields, which only steer the
// steps (1e-4).
TEST(TeModel, TrialFieldsAndDerivativesFromTheLastOnesMatchThoseFromZero) {
    PhysicalSettings settings = cylinderSettings(3, 8);
    settings.sourceRadius = 2.0;
    const PhysicalScene scene = makePhysicalScene(settings, 12);
    const TeModel model(scene), fresh(scene);
    const VectorXcd first = cylinderMap(scene, Cylinder{{2.0, 0.0}, 0.3, 0.05, 0.0});
    const VectorXcd next = cylinderMap(scene, Cylinder{{2.2, 0.0}, 0.3, 0.05, 0.0});
    model.field(first);
    const MatrixXcd expected = fresh.field(next);
    EXPECT_LE((model.fieldNearLast(next) - expected).norm(), 1e-8 * expected.norm());

    model.derivative(first);
    const FieldDerivative derivative = model.derivative(next);
    const VectorXcd p = VectorXd::LinSpaced(scene.cells(), -1.0, 1.0).array().sin().cast<cdouble>();
    const VectorXcd jp = fresh.jacobian(next) * p;
    const MatrixXcd product = derivative.times(p);
    EXPECT_LE((product.reshaped() - jp).norm(), 1e-3 * jp.norm());
}

// Of a map of the disc of radius 15 mm at (10, -5) mm on n x n cells of a domain of the given
// side: the mean eps' of the cells within 12 mm of its centre, and the largest beyond 25 mm.
std::pair<double, double> insideAndAround(const VectorXd& eps, Index n, double side) {
    double inside = 0, around = 0;
    int in = 0;
    for (Index row = 0; row < n; ++row) {
        for (Index col = 0; col < n; ++col) {
            const double x = (col + 0.5) * side / n - side / 2;
            const double y = side / 2 - (row + 0.5) * side / n;
            const double r = std::hypot(x - 0.01, y + 0.005);
            if (r < 0.012) {
                inside += eps(row * n + col);
                ++in;
            } else if (r > 0.025) {
                around = std::max(around, eps(row * n + col));
            }
        }
    }
    return {inside / in, around};
}

// Gauss-Newton on the TE series of a cylinder of 2, radius 15 mm at (10, -5) mm, at 3 and 5 GHz
// in the laboratory's layout (12 line sources, 36 receivers, those from 60 to 300 degrees away
// measuring E_theta) on 24 x 24 cells of 4.2 mm: the cylinder comes back where it is, its cells
// near 2 (2.12 when written: the TE model's own error at this mesh, 0.8 and 3.7 % of the field at
// 3 and 5 GHz, weighs more on the map than in TM, where the same run gives 2.03), and nothing
// stands out around it.
TEST(TeMeasurementInversion, GaussNewtonFindsTheCylinderOfItsTeSeries) {
    const Measurement m =
        laboratoryMeasurement({{2.0, 0.015, 0.01, -0.005}}, 12, 36, {3e9, 5e9}, Polarisation::te);
    const Index n = 24;
    const double side = 0.1;
    const MeasurementResult result =
        invertMeasurement(m, {.n = n, .side = side, .noiseLevel = 0.02, .iterations = 5});
    const auto [inside, around] = insideAndAround(result.eps, n, side);
    EXPECT_NEAR(inside, 2.0, 0.3);
    EXPECT_LT(around, 1.1);
    EXPECT_LT(result.misfits.back(), 0.02);
}

// CSI and MR-CSI on the same TE series, 100 iterations a frequency: the cylinder where it is,
// near its contrast (1.84 and 1.79 when written), nothing standing out around it.
TEST(TeMeasurementInversion, ContrastSourceMethodsFindTheCylinderOfItsTeSeries) {
    const Measurement m =
        laboratoryMeasurement({{2.0, 0.015, 0.01, -0.005}}, 12, 36, {3e9, 5e9}, Polarisation::te);
    const Index n = 24;
    const double side = 0.1;
    for (const Method method : {Method::csi, Method::mrCsi}) {
        const MeasurementResult result =
            invertMeasurement(m, {.method = method, .n = n, .side = side, .iterations = 100});
        const auto [inside, around] = insideAndAround(result.eps, n, side);
        EXPECT_NEAR(inside, 2.0, 0.3) << static_cast<int>(method);
        EXPECT_LT(around, 1.1) << static_cast<int>(method);
    }
}

TEST(TeMeasurementInversion, MethodsWithoutATeFormAreRefused) {
    const Measurement m =
        laboratoryMeasurement({{2.5, 0.015, 0.0, 0.0}}, 4, 12, {3e9}, Polarisation::te);
    MeasurementRun run{.method = Method::bornIterative, .n = 8, .side = 0.1};
    try {
        invertMeasurement(m, run);
        ADD_FAILURE() << "BIM inverted TE data";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "born, bim and som have no TE form: TE data are inverted by gauss-newton, "
                     "dbim, csi or mr-csi");
    }
    EXPECT_THROW(imageMeasurement(m, run, true), Error);
}

// Both polarisations of the cylinder of GaussNewtonFindsTheCylinderOfItsTeSeries together, on
// 24 x 24 cells: one map that explains the TM and the TE data, each to within a few per cent (0.9
// to 1.7 % when written; on 16 x 16, where the cylinder's radius is 2.4 cells, the TE model's own
// error, 7.8 % of the TE data at 5 GHz, leaves 3.6 % there).
TEST(TeMeasurementInversion, BothPolarisationsTogetherExplainEachOnesData) {
    const std::vector<Cylinder> disc{{2.0, 0.015, 0.01, -0.005}};
    const Measurement tm = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9});
    const Measurement te = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9}, Polarisation::te);
    const MeasurementRun run{.n = 24, .side = 0.1, .noiseLevel = 0.02, .iterations = 5};
    const MeasurementResult both = invertBothPolarisations(tm, te, run);
    ASSERT_EQ(both.misfits.size(), 4u);  // TM at 3 and 5 GHz, then TE
    for (const double misfit : both.misfits) {
        EXPECT_LT(misfit, 0.05);
    }
    EXPECT_GT(both.eps.maxCoeff(), 1.7);
    EXPECT_THROW(invertBothPolarisations(te, tm, run), Error);
    EXPECT_THROW(invertBothPolarisations(
                     tm, laboratoryMeasurement(disc, 12, 36, {3e9}, Polarisation::te), run),
                 Error);
}

// CSI and MR-CSI on both polarisations of the same cylinder, 100 iterations a frequency on 16 x 16
// cells: the one map is nearer the cylinder's (relative error of eps - 1 against its map's) than
// either polarisation's alone (CSI 0.132 against TM's 0.163 and TE's 0.205, MR-CSI 0.105 against
// 0.150 and 0.241 when written), and explains each one's data within a few per cent, no worse than
// that polarisation's own run does (TE's misfit is of the face form, whose error on a cylinder of
// 2.4 cells' radius is some 6 %, and of CSI's cell-centred form besides).
TEST(TeMeasurementInversion, ContrastSourceMethodsInvertBothPolarisationsTogether) {
    const std::vector<Cylinder> disc{{2.0, 0.015, 0.01, -0.005}};
    const Measurement tm = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9});
    const Measurement te = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9}, Polarisation::te);
    for (const Method method : {Method::csi, Method::mrCsi}) {
        const MeasurementRun run{
            .method = method, .n = 16, .side = 0.1, .noiseLevel = 0.02, .iterations = 100};
        const VectorXd truth = cylinderMap(measurementScene(tm, 0, run), disc).real();
        const auto error = [&](const MeasurementResult& r) {
            return (r.eps - truth).norm() / (truth.array() - 1.0).matrix().norm();
        };
        const MeasurementResult ofTm = invertMeasurement(tm, run);
        const MeasurementResult ofTe = invertMeasurement(te, run);
        const MeasurementResult both = invertBothPolarisations(tm, te, run);
        const int name = static_cast<int>(method);
        EXPECT_LT(error(both), std::min(error(ofTm), error(ofTe)) - 0.02) << name;
        ASSERT_EQ(both.misfits.size(), 4u);  // TM at 3 and 5 GHz, then TE
        for (std::size_t f = 0; f < 2; ++f) {
            EXPECT_LT(both.misfits[f], 0.03) << name;
            EXPECT_LT(both.misfits[f + 2], 0.1) << name;
            EXPECT_LE(both.misfits[f], ofTm.misfits[f]) << name;
            EXPECT_LE(both.misfits[f + 2], ofTe.misfits[f]) << name;
        }
        EXPECT_EQ(both.iterations, 200) << name;
    }
}

// Together the methods that invert one polarisation at a time are refused, and so are a joint
// run and the loss.
TEST(TeMeasurementInversion, BothPolarisationsRefuseWhatInvertsOneAtATime) {
    const std::vector<Cylinder> disc{{2.0, 0.015, 0.0, 0.0}};
    const Measurement tm = laboratoryMeasurement(disc, 4, 12, {3e9});
    const Measurement te = laboratoryMeasurement(disc, 4, 12, {3e9}, Polarisation::te);
    const MeasurementRun refused[] = {
        {.method = Method::born, .n = 8, .side = 0.1},
        {.method = Method::bornIterative, .n = 8, .side = 0.1},
        {.method = Method::som, .n = 8, .side = 0.1},
        {.method = Method::csi, .n = 8, .side = 0.1, .lossy = true},
        {.method = Method::mrCsi, .n = 8, .side = 0.1, .joint = true},
    };
    for (const MeasurementRun& run : refused) {
        try {
            invertBothPolarisations(tm, te, run);
            ADD_FAILURE() << "inverted both: " << static_cast<int>(run.method);
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "both polarisations together are inverted by gauss-newton, dbim, csi or "
                         "mr-csi, hopping through the frequencies, without the loss");
        }
    }
}

// TE alone hops through the mesh that each frequency's wavelength needs below the last, 21 x 21
// cells at 3 GHz over 0.1 m (10 a wavelength in eps 4); both polarisations together solve every
// frequency on the run's 24 x 24, where TE's model comes nearer its data.
TEST(TeMeasurementInversion, BothPolarisationsTogetherSolveEveryFrequencyOnTheRunsMesh) {
    const std::vector<Cylinder> disc{{2.0, 0.015, 0.01, -0.005}};
    const Measurement tm = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9});
    const Measurement te = laboratoryMeasurement(disc, 12, 36, {3e9, 5e9}, Polarisation::te);
    std::vector<Index> meshes;
    MeasurementRun run{.n = 24, .side = 0.1, .noiseLevel = 0.02, .iterations = 1};
    run.onMesh = [&meshes](Index n) { meshes.push_back(n); };
    invertMeasurement(te, run);
    EXPECT_EQ(meshes, (std::vector<Index>{21, 24}));
    meshes.clear();
    invertBothPolarisations(tm, te, run);
    EXPECT_EQ(meshes, (std::vector<Index>{24, 24}));
}

// A TE file in the laboratory's form, each transmitter's total and incident fields times its own
// unknown factor: the facing calibration maps the incident field onto E_theta of the magnetic line
// current (worked out here from central differences of its H_z) and gives back the series'
// scattered E_theta. Calibrated against H_z instead, the factor would be off by the ratio of the
// two at the facing receiver, H1 against j H0.
TEST(TeMeasurementCalibration, MapsTheIncidentFieldOntoEThetaOfTheLineSource) {
    const Measurement series =
        laboratoryMeasurement({{2.0, 0.02, 0.0, 0.01}}, 4, 24, {4e9}, Polarisation::te);
    const double k0 = 2 * pi * 4e9 / kSpeedOfLight, h = 1e-7;
    std::vector<KorvaneTransmitter> transmitters;
    for (const Transmitter& t : series.transmitters) {
        transmitters.push_back({KORVANE_SOURCE_LINE, t.angle, t.x, t.y});
    }
    std::vector<KorvaneMeasuredValue> values;
    for (int t = 0; t < 4; ++t) {
        const Transmitter& source = series.transmitters[static_cast<std::size_t>(t)];
        const cdouble unknown = std::polar(0.3 + 0.2 * t, 0.7 * t - 1.0);
        for (int r = 0; r < 24; ++r) {
            if (!series.measured[0](r, t)) {
                continue;
            }
            const double x = series.xr(r), y = series.yr(r);
            const auto hz = [&](double px, double py) { return incidentField(source, k0, px, py); };
            // E = (1/(j k0)) (dH/dy, -dH/dx), along theta^ = (-y, x) / r.
            const cdouble ex = (hz(x, y + h) - hz(x, y - h)) / (2 * h * j * k0);
            const cdouble ey = -(hz(x + h, y) - hz(x - h, y)) / (2 * h * j * k0);
            const cdouble incident = unknown * (-y * ex + x * ey) / std::hypot(x, y);
            const cdouble total = incident + unknown * series.fields[0](r, t);
            values.push_back(
                {0, t, r, total.real(), total.imag(), incident.real(), incident.imag()});
        }
    }
    const double frequency = 4e9;
    const KorvaneMeasurement file{transmitters.data(),
                                  4,
                                  series.xr.data(),
                                  series.yr.data(),
                                  24,
                                  &frequency,
                                  1,
                                  values.data(),
                                  values.size(),
                                  KORVANE_CALIBRATION_FACING,
                                  KORVANE_POLARISATION_TE};
    const Measurement calibrated = measurementOf(file);
    EXPECT_EQ(calibrated.polarisation, Polarisation::te);
    EXPECT_LE((calibrated.fields[0] - series.fields[0]).norm(), 1e-6 * series.fields[0].norm());
}

}  // namespace
}  // namespace korvane
