// The physical model's solve, measurement and Jacobian against dense oracles written here from
// the formulas, its reciprocity, the empty map, and its bad inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "korvane/error.h"
#include "korvane/field_solver/green_function.h"
#include "korvane/physical_model/physical_model.h"

namespace korvane {
namespace {

using std::numbers::pi;
constexpr cdouble j(0.0, 1.0);

// The standard library's Bessel functions, apart from the C library's that the model uses.
cdouble referenceHankel2(int order, double x) {
    return {std::cyl_bessel_j(order, x), -std::cyl_neumann(order, x)};
}

PhysicalSettings smallSettings(Index incidences, Index receivers) {
    PhysicalSettings s;
    s.wavelength = 1.0;
    s.side = 1.0;
    s.radius = 2.0;
    s.incidences = incidences;
    s.receivers = receivers;
    return s;
}

// A map with an object of 3 in the upper left and 1.8 in the lower right, background 1.
VectorXd twoObjects(Index n) {
    VectorXd eps = VectorXd::Ones(n * n);
    for (Index i = 0; i < n; ++i) {
        for (Index k = 0; k < n; ++k) {
            if (i < n / 2 && k < n / 2 && (i + k) % 3 != 0) {
                eps(i * n + k) = 3.0;
            } else if (i >= n / 2 && k > n / 2) {
                eps(i * n + k) = 1.8;
            }
        }
    }
    return eps;
}

// The same objects with the loss eps'' = 0.6 and 0.3: eps = eps' - j eps''.
VectorXcd lossyTwoObjects(Index n) {
    const VectorXd real = twoObjects(n);
    VectorXcd eps = real.cast<cdouble>();
    for (Index c = 0; c < eps.size(); ++c) {
        if (real(c) > 1.0) {
            eps(c) -= j * (real(c) > 2.0 ? 0.6 : 0.3);
        }
    }
    return eps;
}

// The dense operators, entry by entry from the cells' centres: with a = d / sqrt(pi),
//   G(p, q) = -(j pi k0 a / 2) J1(k0 a) H0^(2)(k0 |r_p - r_q|),  G(p, p) = -(j/2)(pi k0 a H1^(2)(k0
//   a) - 2j)
// and G_S the same off-diagonal form from the receivers.
// x = A^-1 b by LU, in real arithmetic: [Re A, -Im A; Im A, Re A] [Re x; Im x] = [Re b; Im b].
MatrixXcd luSolve(const MatrixXcd& a, const MatrixXcd& b) {
    const Index n = a.rows();
    MatrixXd big(2 * n, 2 * n);
    big << a.real(), -a.imag(), a.imag(), a.real();
    MatrixXd rhs(2 * n, b.cols());
    rhs << b.real(), b.imag();
    const MatrixXd x = big.partialPivLu().solve(rhs);
    MatrixXcd out(n, b.cols());
    out.real() = x.topRows(n);
    out.imag() = x.bottomRows(n);
    return out;
}

struct DenseOracle {
    MatrixXcd g, gs, incident;

    explicit DenseOracle(const PhysicalScene& s) {
        const double a = s.settings.side / static_cast<double>(s.n) / std::sqrt(pi);
        const double ka = s.k0 * a;
        const cdouble factor = -j * pi * ka / 2.0 * std::cyl_bessel_j(1, ka);
        const Index cells = s.n * s.n;
        g.resize(cells, cells);
        for (Index p = 0; p < cells; ++p) {
            for (Index q = 0; q < cells; ++q) {
                const double rho = std::hypot(s.xn(p) - s.xn(q), s.yn(p) - s.yn(q));
                g(p, q) = p == q ? -(j / 2.0) * (pi * ka * referenceHankel2(1, ka) - 2.0 * j)
                                 : factor * referenceHankel2(0, s.k0 * rho);
            }
        }
        const Index m = s.settings.receivers;
        gs.resize(m, cells);
        incident.resize(cells, s.settings.incidences);
        for (Index r = 0; r < m; ++r) {
            const double angle = 2.0 * pi * static_cast<double>(r) / static_cast<double>(m);
            const double x = s.settings.radius * std::cos(angle);
            const double y = s.settings.radius * std::sin(angle);
            for (Index q = 0; q < cells; ++q) {
                gs(r, q) =
                    factor * referenceHankel2(0, s.k0 * std::hypot(x - s.xn(q), y - s.yn(q)));
            }
        }
        for (Index v = 0; v < s.settings.incidences; ++v) {
            const double phi =
                2.0 * pi * static_cast<double>(v) / static_cast<double>(s.settings.incidences);
            for (Index q = 0; q < cells; ++q) {
                incident(q, v) =
                    std::exp(-j * s.k0 * (s.xn(q) * std::cos(phi) + s.yn(q) * std::sin(phi)));
            }
        }
    }

    // I - G diag(chi)
    MatrixXcd scattering(const VectorXcd& chi) const {
        return MatrixXcd::Identity(g.rows(), g.cols()) - g * chi.asDiagonal();
    }
};

struct MeshCase {
    const char* name;
    Index n;
};

class DenseComparison : public ::testing::TestWithParam<MeshCase> {};

TEST_P(DenseComparison, SolveMatchesALuSolveAndTheMeasurementItsFormula) {
    const Index n = GetParam().n;
    const PhysicalModel model(makePhysicalScene(smallSettings(5, 7), n));
    const DenseOracle oracle(model.scene());
    const VectorXcd eps = lossyTwoObjects(n);
    const VectorXcd chi = eps.array() - 1.0;

    EXPECT_LE((model.scene().incident - oracle.incident).norm(), 1e-12 * oracle.incident.norm());
    const MatrixXcd lu = luSolve(oracle.scattering(chi), oracle.incident);
    const Scattering s = model.scatter(eps);
    EXPECT_GT(s.solve.iterations, 0);
    EXPECT_LE(s.solve.residual, 1e-10);
    EXPECT_LE((s.internal - lu).norm(), 1e-10 * lu.norm());
    const MatrixXcd measured = oracle.gs * chi.asDiagonal() * lu;
    EXPECT_LE((s.measured - measured).norm(), 1e-10 * measured.norm());
}

TEST_P(DenseComparison, ScatteringOperatorIsTheDenseProduct) {
    const Index n = GetParam().n;
    const PhysicalModel model(makePhysicalScene(smallSettings(3, 4), n));
    const DenseOracle oracle(model.scene());
    const VectorXcd chi = lossyTwoObjects(n).array() - 1.0;
    const MatrixXcd x = MatrixXcd::Random(n * n, 9);
    MatrixXcd out;
    model.applyScatteringOperator(chi, x, out);
    const MatrixXcd expected = oracle.scattering(chi) * x;
    EXPECT_LE((out - expected).norm(), 1e-12 * expected.norm());
}

INSTANTIATE_TEST_SUITE_P(SmallMeshes, DenseComparison,
                         ::testing::Values(MeshCase{"OneCell", 1}, MeshCase{"FourByFour", 4},
                                           MeshCase{"SevenBySeven", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Against J0, Y0, J1 and Y1 to 20 digits (mpmath at 30), from small arguments to those of the
// highest frequencies across a laboratory's antennas; std::cyl_bessel_j and std::cyl_neumann miss
// the values at 150.3 by 5e-15 to 1.6e-14.
TEST(GreenFunction, HankelFunctionsMatchReferenceValues) {
    struct Case {
        double x, j0, y0, j1, y1;
    };
    const Case cases[] = {
        {0.37, 0.96606672643851296512, -0.66127213370296521578, 0.18185219440633130524,
         -1.9055078884374004323},
        {2.5, -0.048383776468197996327, 0.49807035961523188783, 0.49709410246427403801,
         0.14591813796678579888},
        {13.7, 0.20322083263300711072, 0.071688304015679442409, 0.079142765100114653385,
         -0.20074214532775552452},
        {150.3, 0.018492946364632653525, -0.062399102507139337186, -0.062337928328858385073,
         -0.018700628234154135466},
    };
    for (const Case& c : cases) {
        EXPECT_LT(std::abs(hankel2(0, c.x) - cdouble(c.j0, -c.y0)), 1e-15) << c.x;
        EXPECT_LT(std::abs(hankel2(1, c.x) - cdouble(c.j1, -c.y1)), 1e-15) << c.x;
    }
    EXPECT_THROW(hankel2(2, 1.0), Error);
}

TEST(PhysicalModel, EmptyMapScattersNothing) {
    const PhysicalModel model(makePhysicalScene(smallSettings(4, 6), 6));
    const Scattering s = model.scatter(VectorXd(VectorXd::Ones(36)));
    EXPECT_EQ(s.measured, MatrixXcd::Zero(6, 4));
    EXPECT_LE((s.internal - model.scene().incident).norm(), 1e-14);
}

// Far away, receiver m measures the plane wave that leaves towards it, and G_S's row m is (up to
// one factor) the incident wave of the opposite direction. As the operator is symmetric, the
// field of incidence phi measured in direction theta equals that of incidence theta + pi measured
// in direction phi + pi; at a radius of 1e5 wavelengths the far-field form is good to about 1e-5.
TEST(PhysicalModel, SourceAndReceiverSwappedMeasureTheSame) {
    PhysicalSettings settings = smallSettings(8, 8);
    settings.radius = 1e5;
    const PhysicalModel model(makePhysicalScene(settings, 6));
    const MatrixXcd e = model.field(twoObjects(6));
    for (Index v = 0; v < 8; ++v) {
        for (Index m = 0; m < 8; ++m) {
            const cdouble swapped = e((v + 4) % 8, (m + 4) % 8);
            EXPECT_LE(std::abs(e(m, v) - swapped), 1e-4 * std::abs(e(m, v)))
                << "incidence " << v << ", receiver " << m;
        }
    }
}

class JacobianTest : public ::testing::Test {
  protected:
    static constexpr Index n = 5;
    PhysicalModel model{makePhysicalScene(smallSettings(3, 4), n)};
    VectorXd eps = twoObjects(n);
};

// Column k against the central difference (F(eps + h e_k) - F(eps - h e_k)) / 2h.
TEST_F(JacobianTest, MatchesFiniteDifferences) {
    const MatrixXcd jac = model.jacobian(eps);
    ASSERT_EQ(jac.rows(), 12);
    ASSERT_EQ(jac.cols(), n * n);
    const double h = 1e-5;
    for (const Index k : {0, 6, 12, 19, 24}) {
        VectorXd up = eps, down = eps;
        up(k) += h;
        down(k) -= h;
        const MatrixXcd diff = (model.field(up) - model.field(down)) / (2 * h);
        const Eigen::VectorXcd column = diff.reshaped();  // row m + M v
        EXPECT_LE((jac.col(k) - column).norm(), 1e-6 * column.norm()) << "cell " << k;
    }
}

// A lossy map: the field is holomorphic in eps, so the difference along eps' gives J and that
// along eps'' (eps = eps' - j eps'') gives -j J.
TEST_F(JacobianTest, OfALossyMapMatchesFiniteDifferencesAlongBothParts) {
    const VectorXcd lossy = lossyTwoObjects(n);
    const MatrixXcd jac = model.jacobian(lossy);
    const double h = 1e-4;
    for (const cdouble direction : {cdouble(1.0), -j}) {
        for (const Index k : {0, 12, 24}) {
            VectorXcd up = lossy, down = lossy;
            up(k) += h * direction;
            down(k) -= h * direction;
            const Eigen::VectorXcd column =
                ((model.field(up) - model.field(down)) / (2 * h)).reshaped();
            const Eigen::VectorXcd expected = direction * jac.col(k);
            // The solver's tolerance (1e-10) over h bounds the difference's own error.
            EXPECT_LE((expected - column).norm(), 1e-5 * column.norm())
                << "cell " << k << ", direction " << direction;
        }
    }
}

// The Jacobian formed from receiver-side solves against J x by a forward solve,
// J_v x = G_S (I - diag(chi) G)^-1 (E_v .* x), and J^H y by an adjoint solve,
// J_v^H y_v = conj(E_v) .* (I - diag(chi) G)^-H G_S^H y_v: the one matrix is both.
TEST_F(JacobianTest, ActsAsTheForwardAndAdjointSolves) {
    const DenseOracle oracle(model.scene());
    const VectorXcd chi = eps.cast<cdouble>().array() - 1.0;
    const MatrixXcd e = luSolve(oracle.scattering(chi), oracle.incident);
    const MatrixXcd inner = MatrixXcd::Identity(n * n, n * n) - chi.asDiagonal() * oracle.g;
    const VectorXd x = VectorXd::LinSpaced(n * n, -1.0, 2.0);
    const Eigen::VectorXcd y = Eigen::VectorXcd::Random(12);

    const MatrixXcd jac = model.jacobian(eps);
    // Held column by column: the product of a transposed complex view with a vector takes a
    // path on which GCC 12 warns falsely inside its own AVX-512 intrinsics.
    const MatrixXcd jacAdjoint = jac.adjoint();
    const MatrixXcd gsAdjoint = oracle.gs.adjoint();
    Eigen::VectorXcd jx(12);
    Eigen::VectorXcd jhy = Eigen::VectorXcd::Zero(n * n);
    for (Index v = 0; v < 3; ++v) {
        const Eigen::VectorXcd ex = e.col(v).cwiseProduct(x.cast<cdouble>());
        jx.segment(4 * v, 4) = oracle.gs * luSolve(inner, ex);
        const Eigen::VectorXcd back = luSolve(inner.adjoint(), gsAdjoint * y.segment(4 * v, 4));
        jhy += e.col(v).conjugate().cwiseProduct(back);
    }
    EXPECT_LE((jac * x.cast<cdouble>() - jx).norm(), 1e-9 * jx.norm());
    EXPECT_LE((jacAdjoint * y - jhy).norm(), 1e-9 * jhy.norm());
}

// The internal fields kept from the last field serve the Jacobian of that map only.
TEST_F(JacobianTest, AfterAFieldIsThatOfAFreshModel) {
    const PhysicalModel fresh(makePhysicalScene(smallSettings(3, 4), n));
    const VectorXd other = VectorXd::Constant(n * n, 1.5);
    model.field(eps);
    EXPECT_EQ(model.jacobian(eps), fresh.jacobian(eps));
    EXPECT_EQ(model.jacobian(other), fresh.jacobian(other));
}

// Line sources on the receivers' own circle: the field at receiver m from the source at v is that
// at v from the source at m, exactly as the discrete operator is symmetric (up to the solver's
// tolerance), whatever the loss.
TEST(PhysicalModel, LineSourcesAndReceiversSwappedMeasureTheSame) {
    PhysicalSettings settings = smallSettings(6, 6);
    settings.sourceRadius = settings.radius;
    const PhysicalModel model(makePhysicalScene(settings, 6));
    const MatrixXcd e = model.field(lossyTwoObjects(6));
    for (Index v = 0; v < 6; ++v) {
        for (Index m = 0; m < 6; ++m) {
            EXPECT_LE(std::abs(e(m, v) - e(v, m)), 1e-9 * e.cwiseAbs().maxCoeff())
                << "source " << v << ", receiver " << m;
        }
    }
}

// A line source -(j/4) H0^(2)(k0 |r - r_t|) at the cells, written out here with the standard
// library's Bessel functions, which are good to about 1e-15 at these arguments.
TEST(PhysicalScene, LineSourceFieldIsTheHankelFunctionFromItsPosition) {
    SceneLayout layout;
    layout.side = 1.0;
    layout.cx = 0.25;
    layout.cy = -0.5;
    layout.transmitters = {{Source::lineSource, 0.0, 2.0, 1.0}, {Source::planeWave, 0.3}};
    layout.xr = VectorXd::Constant(1, -2.0);
    layout.yr = VectorXd::Constant(1, 0.0);
    const PhysicalScene s = makePhysicalScene(layout, 0.5, 4.0, 3);
    const double k0 = 4.0 * pi;
    EXPECT_DOUBLE_EQ(s.xn(0), 0.25 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(s.yn(0), -0.5 + 1.0 / 3.0);
    for (Index c = 0; c < 9; ++c) {
        const cdouble line =
            -(j / 4.0) * referenceHankel2(0, k0 * std::hypot(s.xn(c) - 2.0, s.yn(c) - 1.0));
        const cdouble plane =
            std::exp(-j * k0 * (s.xn(c) * std::cos(0.3) + s.yn(c) * std::sin(0.3)));
        EXPECT_LE(std::abs(s.incident(c, 0) - line), 1e-13 * std::abs(line)) << c;
        EXPECT_LE(std::abs(s.incident(c, 1) - plane), 1e-14) << c;
    }
}

struct BadLayout {
    const char* name;
    void (*change)(SceneLayout&);
    const char* message;
};

class BadLayouts : public ::testing::TestWithParam<BadLayout> {};

TEST_P(BadLayouts, AreRefusedWithAClearMessage) {
    SceneLayout layout;
    layout.side = 1.0;
    layout.transmitters = {{Source::lineSource, 0.0, 3.0, 0.0}};
    layout.xr = VectorXd::Constant(2, 2.0);
    layout.yr = VectorXd::Constant(2, 0.0);
    GetParam().change(layout);
    try {
        makePhysicalScene(layout, 1.0, 4.0, 4);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadLayouts,
    ::testing::Values(
        BadLayout{"ReceiverInside", [](SceneLayout& l) { l.xr(1) = 0.4; },
                  "receiver 2 at (0.4, 0) lies inside the domain; it must lie outside it"},
        BadLayout{"SourceInsideAnOffCentreDomain",
                  [](SceneLayout& l) {
                      l.cx = 2.5;
                      l.xr.setConstant(0.0);
                  },
                  "line source 1 at (3, 0) lies inside the domain; it must lie outside it"},
        BadLayout{"ReceiverNotFinite", [](SceneLayout& l) { l.yr(0) = NAN; },
                  "receiver 1 lies at a point that is not finite"},
        BadLayout{"NoTransmitter", [](SceneLayout& l) { l.transmitters.clear(); },
                  "the scene has no transmitter"},
        BadLayout{"NoReceiver",
                  [](SceneLayout& l) {
                      l.xr.resize(0);
                      l.yr.resize(0);
                  },
                  "the scene has no receiver"},
        BadLayout{"MaskOfAnotherShape", [](SceneLayout& l) { l.measured = MaskXb::Ones(1, 1); },
                  "the mask of measured receivers must be 2 x 1"},
        BadLayout{"CentreNotFinite", [](SceneLayout& l) { l.cy = INFINITY; },
                  "the domain's centre must be a finite point"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadSettings {
    const char* name;
    PhysicalSettings settings;
    Index n;
    const char* message;
};

PhysicalSettings with(void (*change)(PhysicalSettings&)) {
    PhysicalSettings s;
    change(s);
    return s;
}

class BadInput : public ::testing::TestWithParam<BadSettings> {};

TEST_P(BadInput, IsRefusedWithAClearMessage) {
    const BadSettings& c = GetParam();
    try {
        makePhysicalScene(c.settings, c.n);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadInput,
    ::testing::Values(
        BadSettings{"ZeroSide", with([](PhysicalSettings& s) { s.side = 0; }), 4,
                    "the domain side must be a positive number, not 0"},
        BadSettings{"SideNotANumber", with([](PhysicalSettings& s) { s.side = NAN; }), 4,
                    "the domain side must be a positive number, not nan"},
        BadSettings{"RadiusInsideTheDomain", with([](PhysicalSettings& s) { s.radius = 0.15; }), 4,
                    "the receivers' radius 0.15 must lie outside the domain: more than side / "
                    "sqrt(2) = 0.176777"},
        BadSettings{"SourcesInsideTheDomain",
                    with([](PhysicalSettings& s) { s.sourceRadius = 0.1; }), 4,
                    "the sources' radius 0.1 must lie outside the domain: more than side / "
                    "sqrt(2) = 0.176777"},
        BadSettings{"UpperBoundOne", with([](PhysicalSettings& s) { s.upper = 1; }), 4,
                    "the upper bound of the permittivity must be a number above 1, not 1"},
        BadSettings{"NegativeWavelength", with([](PhysicalSettings& s) { s.wavelength = -1; }), 4,
                    "the wavelength must be a positive number, not -1"},
        BadSettings{"NoIncidence", with([](PhysicalSettings& s) { s.incidences = 0; }), 4,
                    "the number of incidences must be at least 1, not 0"},
        BadSettings{"NoReceiver", with([](PhysicalSettings& s) { s.receivers = 0; }), 4,
                    "the number of receivers must be at least 1, not 0"},
        BadSettings{"NoCell", PhysicalSettings{}, 0,
                    "the mesh must have at least 1 x 1 cells, not 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhysicalModel, RefusesAMapOfAnotherSizeOrNotANumber) {
    const PhysicalModel model(makePhysicalScene(smallSettings(2, 3), 3));
    EXPECT_THROW(
        {
            try {
                model.field(VectorXd(VectorXd::Ones(8)));
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "the permittivity map must have 9 cells (3 x 3), not 8");
                throw;
            }
        },
        Error);
    VectorXd eps = VectorXd::Ones(9);
    eps(4) = NAN;
    EXPECT_THROW(model.jacobian(eps), Error);
}

}  // namespace
}  // namespace korvane
