/*
 * Checks the calling rules that the library's routines share, then the small array layer beneath
 * them. One group goes through the generic entries, which take counts and pointer arrays, and
 * through the C entries, which return their first output. These tests look at the exact error
 * texts, at which output slots get filled and at inputs staying unchanged. The lifecycle and array
 * tests use plain TEST instead of the Started fixture, so no SetUp has started the library for
 * them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fixtures.h"
#include "korvane/frame/frame.h"

namespace korvane::test {
namespace {

using Frame = Started;

// Passes null handles only, so a count message can come back only if the counts are checked before
// an input is read. The extra slot in plhs keeps room for a first output when nlhs is 0. A call
// that doesn't throw yields "no error", which matches no expected text.
std::string messageOf(const Routine& r, int nlhs, int nrhs) {
    std::vector<mxArray*> plhs(nlhs + 1, nullptr);
    std::vector<mxArray*> prhs(nrhs, nullptr);
    try {
        callGeneric(r, nlhs, plhs.data(), nrhs, prhs.data());
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

std::string expected(const std::string& name, const char* what, std::size_t n) {
    return "Run-time Error: File: " + name + " Line: 1 Column: 1 The function \"" + name +
           "\" was called with more than the declared number of " + what + " (" +
           std::to_string(n) + ").";
}

TEST_F(Frame, EveryRoutineRejectsOneInputOrOutputTooManyWithItsOwnCount) {
    for (const Routine& r : routineTable()) {
        SCOPED_TRACE(r.name);
        const int nin = static_cast<int>(r.inputs.size());
        const int nout = static_cast<int>(r.outputs.size());
        EXPECT_EQ(messageOf(r, 1, nin + 1), expected(r.name, "inputs", nin));
        EXPECT_EQ(messageOf(r, nout + 1, 0), expected(r.name, "outputs", nout));
        // With both counts too high the output message wins, which fixes the order of the two
        // checks.
        EXPECT_EQ(messageOf(r, nout + 1, nin + 1), expected(r.name, "outputs", nout));
    }
}

// Spells the text out in full, so the wording is pinned independently of the helper that builds it
// for the table test.
TEST_F(Frame, RepWithThreeInputsRaisesTheExactMessage) {
    Handle a = scalar(1), b = scalar(1), c = scalar(1);
    mxArray* prhs[] = {a.get(), b.get(), c.get()};
    mxArray* plhs[1] = {nullptr};
    try {
        mlxRep(1, plhs, 3, prhs);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "Run-time Error: File: rep Line: 1 Column: 1 The function \"rep\" was called "
                     "with more than the declared number of inputs (2).");
    }
}

TEST_F(Frame, AMissingGenericInputRaisesTheUndefinedErrorNamingIt) {
    Handle a = makeArray(1, 2, {1, 2});
    mxArray* prhs[] = {a.get()};
    mxArray* plhs[1] = {nullptr};
    try {
        mlxRep(1, plhs, 1, prhs);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"REPN\" is undefined"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("input argument"), std::string::npos) << e.what();
    }
    // A failed call must leave the caller's slot null, so there is nothing to free after the
    // error.
    EXPECT_EQ(plhs[0], nullptr);
}

TEST_F(Frame, GenericValueCompareStoresTheFirstOutputEvenWhenNoneIsWanted) {
    Handle v = makeArray(4, 1, {3, 1, 1, 2});
    mxArray* prhs[] = {v.get()};
    mxArray* none[2] = {nullptr, nullptr};
    mlxValue_compare(0, none, 1, prhs);
    // nlhs is 0, yet slot 0 holds a handle that the caller has to destroy. The lowest value of {3,
    // 1, 1, 2} is 1; the tie goes to the first of the two, at one-based position 2, as the second
    // output shows below.
    ASSERT_NE(none[0], nullptr);
    EXPECT_EQ(mclGetPr(none[0])[0], 1.0);
    EXPECT_EQ(none[1], nullptr);
    mxDestroyArray(none[0]);

    mxArray* both[2] = {nullptr, nullptr};
    mlxValue_compare(2, both, 1, prhs);
    Handle best(both[0]), element(both[1]);
    EXPECT_EQ(mclGetPr(best.get())[0], 1.0);
    EXPECT_EQ(mclGetPr(element.get())[0], 2.0);
}

TEST_F(Frame, ACEntryWithANullSlotReturnsOnlyTheFirstOutput) {
    Handle v = makeArray(4, 1, {3, 1, 1, 2});
    Handle best(mlfValue_compare(nullptr, v.get()));
    EXPECT_EQ(mclGetPr(best.get())[0], 1.0);
}

TEST_F(Frame, InputsHoldWhatTheyHeldAfterACall) {
    Handle local = makeArray(1, 3, {0.5, 2.5, 9});
    Handle bounds = makeArray(2, 3, {1, 4, 1, 4, 1, 4});
    Handle r = scalar(3);
    Handle unused = scalar(7);
    // realOf returns a matrix of its own, so these snapshots would not follow a change made
    // through the handle.
    const MatrixXd localBefore = realOf(local.get());
    const MatrixXd boundsBefore = realOf(bounds.get());
    Handle out(mlfMove(local.get(), r.get(), bounds.get(), unused.get()));
    EXPECT_EQ(realOf(local.get()), localBefore);
    EXPECT_EQ(realOf(bounds.get()), boundsBefore);
    EXPECT_EQ(realOf(r.get())(0, 0), 3.0);
    EXPECT_NE(out.get(), local.get());
}

// The handle is made before the start and freed after the stop: arrays don't need a started
// library, routines do.
TEST(FrameLifecycle, RoutinesRefuseToRunBeforeStartAndAfterStop) {
    Handle v = makeArray(1, 1, {1});
    EXPECT_THROW(mlfValue_compare(nullptr, v.get()), Error);
    korvaneInitialize();
    Handle ok(mlfValue_compare(nullptr, v.get()));
    korvaneTerminate();
    try {
        mlfValue_compare(nullptr, v.get());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("korvaneInitialize"), std::string::npos);
    }
}

TEST(ArrayLayer, CreatesZeroFilledRealArraysAndFreesNull) {
    Handle a(mclCreateDoubleMatrix(3, 2, mxREAL));
    EXPECT_EQ(mxGetM(a.get()), 3u);
    EXPECT_EQ(mxGetN(a.get()), 2u);
    EXPECT_EQ(mclGetPi(a.get()), nullptr);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(mclGetPr(a.get())[k], 0.0);
    }
    Handle z(mclCreateDoubleMatrix(2, 2, mxCOMPLEX));
    ASSERT_NE(mclGetPi(z.get()), nullptr);
    EXPECT_EQ(mclGetPi(z.get())[3], 0.0);
    Handle s(mlfScalar(2.5));
    EXPECT_EQ(mxGetM(s.get()), 1u);
    EXPECT_EQ(mclGetPr(s.get())[0], 2.5);
    mxDestroyArray(nullptr);
    EXPECT_THROW(mxGetM(nullptr), Error);
}

TEST(ArrayLayer, RemTruncatesTowardsZero) {
    struct Case {
        double a, b, rem;
    };
    // The result takes the sign of the dividend: -7 / 3 truncates to -2, and -7 + 6 leaves -1.
    for (const Case& c : {Case{7, 3, 1}, Case{-7, 3, -1}, Case{7, -3, 1}, Case{6, 3, 0},
                          Case{0, 5, 0}, Case{5.5, 2, 1.5}}) {
        EXPECT_EQ(rem(c.a, c.b), c.rem) << c.a << " rem " << c.b;
    }
}

TEST(ArrayLayer, ColonCountsUpAndIsEmptyBackwards) {
    EXPECT_EQ(colon(1, 4), (RowVectorXd(4) << 1, 2, 3, 4).finished());
    EXPECT_EQ(colon(0, 0).size(), 1);
    EXPECT_EQ(colon(3, 2).size(), 0);
    EXPECT_EQ(colon(0, -1).size(), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN end gives an empty range, while an infinite or hugely distant end throws because no
    // such range could be stored.
    EXPECT_EQ(colon(0, nan).size(), 0);
    EXPECT_EQ(colon(nan, 3).size(), 0);
    EXPECT_THROW(colon(0, inf), Error);
    EXPECT_THROW(colon(-inf, 0), Error);
    EXPECT_THROW(colon(0, 1e300), Error);
}

TEST(ArrayLayer, TheTwoNormIsTheLargestSingularValue) {
    // [3 0; 0 4]: singular values 4 and 3; the Frobenius norm would be 5.
    MatrixXcd d = MatrixXcd::Zero(2, 2);
    d(0, 0) = 3;
    d(1, 1) = cdouble(0, 4);
    EXPECT_NEAR(norm2(d), 4.0, 1e-15);
    // A vector: its Euclidean length.
    MatrixXcd v(3, 1);
    // Squared moduli 5, 4 and 16 add up to 25, hence the length 5.
    v << cdouble(1, 2), 2, cdouble(0, -4);
    EXPECT_NEAR(norm2(v), 5.0, 1e-15);
    // Rank one, [1 1; 1 1]: 2.
    EXPECT_NEAR(norm2(MatrixXcd::Ones(2, 2)), 2.0, 1e-15);
}

}  // namespace
}  // namespace korvane::test
