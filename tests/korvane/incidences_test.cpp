// Scenes with another number of incidences than five: their angles, the scores of the fast
// model against the routine's own, a search that runs on them, and wavelengths whose scene
// numbers are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "korvane/routines/caculate_value.h"
#include "korvane/routines/einc.h"
#include "korvane/routines/ovrin.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"

namespace korvane::test {
namespace {

using Incidences = Started;

using std::numbers::pi;

// Eight incidences lie 2 pi / 8 = pi / 4 apart. Angles are not wrapped at a full turn: the first
// receiver of incidence 7 is expected at 7 pi / 4 + pi / 4 = 2 pi, not at 0.
TEST_F(Incidences, LieEvenlyAroundTheCircleFromAngleZero) {
    const Scene s = makeScene(3, 0.25, MatrixXd::Ones(3, 3), 25, 8);
    ASSERT_EQ(s.v, 8);
    ASSERT_EQ(s.vinc.size(), 8);
    for (Index v = 0; v < 8; ++v) {
        EXPECT_NEAR(s.vinc(v), v * pi / 4, 1e-15);
        // The first receiver of every incidence lies 45 degrees beyond it.
        EXPECT_NEAR(s.vmv(0, v), v * pi / 4 + pi / 4, 1e-15);
    }
    EXPECT_EQ(s.xmv.cols(), 8);
}

// Compares exactly, so leaving the count out has to give the same numbers as passing 5.
TEST_F(Incidences, FiveIsTheDefaultScene) {
    const MatrixXd map = MatrixXd::Constant(4, 4, 2.0);
    const Scene a = makeScene(4, 0.25, map, 25);
    const Scene b = makeScene(4, 0.25, map, 25, 5);
    EXPECT_EQ(a.vinc, b.vinc);
    EXPECT_EQ(a.xmv, b.xmv);
    EXPECT_EQ(a.ymv, b.ymv);
}

TEST_F(Incidences, ScoresOfTheFastModelMatchTheRoutineBeyondEight) {
    MatrixXd map = MatrixXd::Ones(4, 4);
    map(1, 2) = 3.0;
    const Scene s = makeScene(4, 0.25, map, 25, 12);
    const MatrixXcd eincNv = einc(s.v, s.nx, s.ny, s.xin, s.yin, s.vinc);
    const ForwardModel model(s, eincNv);
    const MatrixXcd measured = model.scatteredField(s.tmn);
    // Three candidate maps, one per row, with 16 cells each. None of them equals the true map of
    // ones with a single 3.0, which keeps the scores away from zero, where the relative tolerance
    // below would allow no difference at all.
    MatrixXd pop = MatrixXd::Constant(3, 16, 1.5);
    pop(1, 4) = 2.0;
    pop(2, 9) = 3.5;
    const VectorXd fast = model.scores(pop, measured);
    const VectorXd routine =
        caculate_value(pop, measured, s.xmv, s.ymv, s.m, s.k0, s.v, s.nx, s.ny, s.xn, s.yn, eincNv);
    for (Index i = 0; i < 3; ++i) {
        EXPECT_NEAR(fast(i), routine(i), 1e-10 * routine(i));
    }
}

TEST_F(Incidences, TheSearchRunsOnThree) {
    korvaneSetSeed(3);
    std::ostringstream log;
    MatrixXd map = MatrixXd::Ones(3, 3);
    map(1, 1) = 2.0;
    int generations = 0;
    const RowVectorXd ret = ovrin(3, 0.25, map, 20, 25,
                                  {.log = &log,
                                   .onGeneration = [&](const GenerationReport&) { ++generations; },
                                   .writeProgress = false,
                                   .incidences = 3});
    // Asking for 20 generations yields 19 reports. The result has one value for each of the 3 x 3
    // cells, within the search range of 1 to 4.
    EXPECT_EQ(generations, 19);
    EXPECT_EQ(ret.size(), 9);
    EXPECT_GE(ret.minCoeff(), 1.0);
    EXPECT_LE(ret.maxCoeff(), 4.0);
}

// incidences is a double so that a fractional count such as 2.5 can reach the check instead of
// being cut to 2 on the way.
struct BadScene {
    const char* name;
    double waveLength;
    double incidences;
    const char* message;
};

class BadScenes : public Started, public ::testing::WithParamInterface<BadScene> {};

TEST_P(BadScenes, AreRefusedUpFront) {
    const BadScene& c = GetParam();
    try {
        makeScene(4, c.waveLength, MatrixXd::Ones(4, 4), 25, c.incidences);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Both wavelengths are positive, so a sign check alone would accept them. 2 pi / 1e-320 already
// overflows a double, whereas 2 pi / 1e-300 is about 6e300 and overflows only once it is squared.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScenes,
    ::testing::Values(
        BadScene{"TinyWavelength", 1e-300, 5,
                 "waveLength 1e-300 gives a scene whose numbers are not finite"},
        BadScene{"DenormalWavelength", 1e-320, 5, "not finite"},
        BadScene{"NoIncidence", 0.25, 0, "incidences must be a whole number of at least 1"},
        BadScene{"HalfAnIncidence", 0.25, 2.5, "incidences must be a whole number of at least 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
