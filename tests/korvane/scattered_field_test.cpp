// escatl, escatm and escat: the self term, closed forms, linearity, the forward model's
// agreement, and their errors.
#include <gtest/gtest.h>

#include <numbers>

#include "field_oracle.h"
#include "korvane/routines/einc.h"
#include "korvane/routines/escat.h"
#include "korvane/routines/escatl.h"
#include "korvane/routines/escatm.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scattering.h"
#include "korvane/specified_model/scene.h"
#include "scene_handles.h"

namespace korvane::test {
namespace {

using std::numbers::pi;
// Bound on the relative error; it leaves room for rounding in the sums over cells, which rules out
// exact equality with the closed forms.
constexpr double tolerance = 1e-12;

// Each field test calls build() first, which fills s and e; the helpers read both. The cell values
// are a separate argument so that a test can change them while the geometry and the incident field
// stay fixed.
class ScatteredField : public Started {
  protected:
    // nMesh x nMesh scene with the given map.
    void build(int nMesh, double wl, const MatrixXd& mat) {
        // 25 measurement points and the scene's five incidences make the radiated fields 25 x 5,
        // and the field in the cells nMesh^2 x 5.
        s = makeScene(nMesh, wl, mat, 25);
        e = einc(s.v, s.nx, s.ny, s.xin, s.yin, s.vinc);
    }
    // Field that the cells scatter onto each other, driven by the incident field alone.
    MatrixXcd inside(const VectorXd& tmn) const {
        return escatl(s.k0, s.v, s.nx, s.ny, s.xn, s.yn, tmn, e);
    }
    // The field in the cells is the caller's choice: passing e gives only the first-order part of
    // what escat returns.
    MatrixXcd radiated(const VectorXd& tmn, const MatrixXcd& etot) const {
        return escatm(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, tmn, etot);
    }
    // The whole chain: the incident field plus inside() is what the cells radiate to the
    // measurement points.
    MatrixXcd field(const VectorXd& tmn) const {
        return escat(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, tmn, e);
    }

    Scene s;
    MatrixXcd e;
};

TEST_F(ScatteredField, SelfTermUsesPointSixThreeSixSixAndTheMeshSizeOnly) {
    // Pins the literal used in the logarithms below to its factors, 0.3276 and pi.
    EXPECT_EQ(0.3276 * pi, 1.0291857533160162);
    // k0 = 2 pi: c = -j pi^2, H_0 = -pi^2 0.6366 ln(1.0291857533160162 / Nx) - j pi^2
    for (int nx : {1, 2, 7}) {
        const cdouble h = selfTerm(2 * pi, nx);
        EXPECT_NEAR(h.real(), -pi * pi * 0.6366 * std::log(1.0291857533160162 / nx), 1e-13);
        EXPECT_NEAR(h.imag(), -pi * pi, 1e-13);
    }
    EXPECT_LT(selfTerm(2 * pi, 1).real(), 0);  // ln of a number just above 1
    // The real part changes sign between one and two cells per side: about -0.18 for Nx = 1, and
    // about +4.17 for Nx = 2, where the logarithm's argument drops to 0.51.
    EXPECT_GT(selfTerm(2 * pi, 2).real(), 0);
}

TEST_F(ScatteredField, KernelIsTheLargeArgumentHankelFormTimesTheCoupling) {
    for (double k0 : {2 * pi, 8 * pi}) {
        const cdouble c = couplingFactor(k0);
        EXPECT_EQ(c.real(), 0);
        // The coupling is purely imaginary: -pi^2, about -9.87, for k0 = 2 pi and sixteen times
        // that for k0 = 8 pi.
        EXPECT_EQ(c.imag(), -k0 * k0 / 4);
        for (double rho : {0.01, 0.3, 1.0}) {
            const cdouble g = kernel(c, k0, rho);
            // The bound scales with |g|, because the kernel's size changes with both the distance
            // and the wavenumber.
            EXPECT_LT(std::abs(g - oracle::kernel(k0, rho)), 1e-12 * std::abs(g));
        }
    }
}

TEST_F(ScatteredField, OneCellAtTheOriginHasAClosedForm) {
    const double t = 2.0, wl = 1.0;
    build(1, wl, MatrixXd{{t}});
    // The measurement circle has radius WL around the only cell, so one kernel value at distance
    // WL serves all 25 x 5 entries.
    const cdouble h0 = oracle::selfTerm(s.k0, 1), g = oracle::kernel(s.k0, wl);
    // S = 1, Einc = 1: Escat_Lv = t H_0, Escat_mv = t g (1 + t H_0) at every point.
    EXPECT_LT(relativeError(inside(s.tmn), MatrixXcd::Constant(1, 5, t * h0)), tolerance);
    EXPECT_LT(relativeError(field(s.tmn), MatrixXcd::Constant(25, 5, t * g * (1.0 + t * h0))),
              tolerance);
}

TEST_F(ScatteredField, OneCellOfAGridHasAClosedForm) {
    const double t = 3.0;
    MatrixXd mat = MatrixXd::Zero(3, 3);
    mat(2, 0) = t;  // cell k = 3, top right
    build(3, 0.25, mat);
    // Zero-based index of cell 3. The matrix's first index runs along x, so mat(2, 0) lands third
    // in the top row.
    const Index k = 2;
    // Each cell weighs 1 / (Nx Ny). The weight enters once for every sum over cells, so the
    // second-order term below carries it twice.
    const double sw = 1.0 / 9;
    const cdouble h0 = oracle::selfTerm(s.k0, 3);
    MatrixXcd expectedInside(9, 5), expectedField(25, 5);
    for (Index v = 0; v < 5; ++v) {
        for (Index n = 0; n < 9; ++n) {
            const double rho = std::hypot(s.xn(n) - s.xn(k), s.yn(n) - s.yn(k));
            // At the source cell itself the distance is 0, where the large-argument form grows
            // without bound, so the self term takes the kernel's place.
            expectedInside(n, v) = sw * t * (n == k ? h0 : oracle::kernel(s.k0, rho)) * e(k, v);
        }
        for (Index m = 0; m < 25; ++m) {
            const double rho = std::hypot(s.xmv(m, v) - s.xn(k), s.ymv(m, v) - s.yn(k));
            // Cell k alone has a non-zero value and so is the only one to radiate. The field
            // scattered onto the other cells never reaches the measurement points, which leaves
            // the self term as the only correction.
            expectedField(m, v) =
                sw * t * oracle::kernel(s.k0, rho) * e(k, v) * (1.0 + sw * t * h0);
        }
    }
    EXPECT_LT(relativeError(inside(s.tmn), expectedInside), tolerance);
    EXPECT_LT(relativeError(field(s.tmn), expectedField), tolerance);
}

TEST_F(ScatteredField, AllZeroValuesScatterNothing) {
    build(4, 0.25, MatrixXd::Zero(4, 4));
    // Exact equality is right here: every term has a factor 0, and a negative zero compares equal
    // to zero.
    EXPECT_EQ(inside(s.tmn), MatrixXcd::Zero(16, 5));
    EXPECT_EQ(field(s.tmn), MatrixXcd::Zero(25, 5));
    EXPECT_EQ(ForwardModel(s, e).scatteredField(s.tmn), MatrixXcd::Zero(25, 5));
}

TEST_F(ScatteredField, DoublingTheValuesDoublesTheFirstOrderPartAndQuadruplesTheSecond) {
    build(5, 1.0, MatrixXd::Constant(5, 5, 1.5) + MatrixXd::Identity(5, 5));
    // field() is a part linear in the values plus a part quadratic in them. Isolating the linear
    // part lets the other be found by subtraction, and doubling the values must then give 2 first
    // + 4 second.
    const MatrixXcd first = radiated(s.tmn, e);  // the incident field radiated alone
    const MatrixXcd second = field(s.tmn) - first;
    // Without a noticeable second-order part the check below could not tell a factor of 4 from a
    // factor of 2.
    ASSERT_GT(second.cwiseAbs().maxCoeff(), 1e-3 * first.cwiseAbs().maxCoeff());
    EXPECT_LT(relativeError(field(2 * s.tmn), MatrixXcd(2.0 * first + 4.0 * second)), tolerance);
}

TEST_F(ScatteredField, TheForwardModelGivesWhatEscatGives) {
    build(6, 0.25, MatrixXd::Constant(6, 6, 1.0) + MatrixXd::Identity(6, 6));
    const ForwardModel model(s, e);
    // One model is evaluated for two value vectors, the second unrelated to the scene's own map,
    // so the result has to follow the argument and not s.tmn.
    for (const VectorXd& tmn : {VectorXd(s.tmn), VectorXd(VectorXd::LinSpaced(36, 1, 4))}) {
        EXPECT_LT(relativeError(model.scatteredField(tmn), field(tmn)), tolerance);
    }
}

TEST_F(ScatteredField, ArraysOfTheWrongShapeAreErrors) {
    build(3, 0.25, MatrixXd::Ones(3, 3));
    const VectorXd shortX = s.xn.head(8);
    const MatrixXcd fourColumns = e.leftCols(4);
    // Has the right number of values, 9, but as a 1 x 9 row, so a check on the element count alone
    // would let it through.
    const MatrixXd row = s.tmn.transpose();
    EXPECT_THROW(escatl(s.k0, s.v, s.nx, s.ny, shortX, s.yn, s.tmn, e), Error);
    EXPECT_THROW(escatl(s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, fourColumns), Error);
    EXPECT_THROW(escatl(s.k0, s.v, s.nx, s.ny, s.xn, s.yn, row, e), Error);
    EXPECT_THROW(escatm(s.xmv.topRows(24), s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, e),
                 Error);
    EXPECT_THROW(escatm(s.xmv, s.ymv.leftCols(4), s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, e),
                 Error);
    EXPECT_THROW(escatm(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, shortX, s.tmn, e), Error);
    EXPECT_THROW(escat(s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, s.tmn, fourColumns),
                 Error);
    // Nx larger than the arrays say
    EXPECT_THROW(escat(s.xmv, s.ymv, s.m, s.k0, s.v, 4, s.ny, s.xn, s.yn, s.tmn, e), Error);

    // A mesh far beyond the arrays, even one whose cell count overflows
    const Index huge = 10'000'000'000;
    // 1e10 x 1e10 = 1e20 cells exceeds the largest 64-bit Index, about 9.2e18.
    EXPECT_THROW(escatl(s.k0, s.v, huge, huge, s.xn, s.yn, s.tmn, e), Error);
    // Here the product, 1e10, still fits, so the error has to come from comparing it with the
    // arrays.
    EXPECT_THROW(escatm(s.xmv, s.ymv, s.m, s.k0, s.v, huge, 1, s.xn, s.yn, s.tmn, e), Error);

    EXPECT_THROW(ForwardModel(s, fourColumns), Error);
    const ForwardModel model(s, e);
    // Eight values for nine cells: the model checks the vector at each evaluation, in addition to
    // the check of the incident field in its constructor.
    EXPECT_THROW(model.scatteredField(shortX), Error);
}

TEST_F(ScatteredField, TheCEntryRaisesAShapeErrorInsteadOfReadingPastTheArray) {
    build(3, 0.25, MatrixXd::Ones(3, 3));
    SceneHandles h(s, e);
    // Xn alone is cut to 4 of its 9 values. Nx and Ny still say 3, so a loop that trusted them
    // would run past the array.
    h.set("Xn", makeArray(MatrixXd(s.xn.head(4))));
    const auto in =
        h.list({"Xmv", "Ymv", "M", "k0", "V", "Nx", "Ny", "Xn", "Yn", "Tmn", "Einc_nv"});
    EXPECT_THROW(Handle(mlfEscat(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8],
                                 in[9], in[10])),
                 Error);
}

// Through the generic entries, an input not given is undefined when the body reads it.
TEST_F(ScatteredField, GenericEntriesNameTheInputThatWasNotGiven) {
    build(2, 0.25, MatrixXd::Ones(2, 2));
    SceneHandles h(s, e);
    // Some of the routines below take inputs that are not part of the scene; list() throws for a
    // name that has no handle, so these are added first.
    h.set("Etot_mv", makeComplex(e));
    h.set("pop", makeArray(MatrixXd(s.tmn.transpose())));
    h.set("Escat_mv", makeComplex(field(s.tmn)));
    for (const char* name : {"tranxy", "einc", "escat", "escatl", "escatm", "caculate_value"}) {
        const Routine& r = routine(name);
        // Tries no inputs and all but the last. Inputs are filled from the left, so inputs[given],
        // counted from zero, is the first one missing and the one the message has to name.
        for (const int given : {0, static_cast<int>(r.inputs.size()) - 1}) {
            SCOPED_TRACE(::testing::Message() << name << " with " << given << " inputs");
            std::vector<mxArray*> prhs = h.list(r.inputs);
            // Five slots are enough for tranxy, which can hand out five outputs; the call itself
            // asks for one.
            mxArray* plhs[5] = {};
            try {
                callGeneric(r, 1, plhs, given, prhs.data());
                ADD_FAILURE() << "no error";
            } catch (const Error& err) {
                EXPECT_STREQ(err.what(), ("Run-time Error: File: " + std::string(name) +
                                          " Line: 1 Column: 1 The input argument \"" +
                                          r.inputs[given] + "\" is undefined.")
                                             .c_str());
            }
        }
    }
}

}  // namespace
}  // namespace korvane::test
