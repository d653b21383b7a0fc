#include <gtest/gtest.h>

#include "fixtures.h"
#include "korvane/platform/random.h"

namespace korvane::test {
namespace {

TEST(Uniform, DrawsLieStrictlyInsideTheUnitInterval) {
    korvaneSetSeed(1);
    const MatrixXd u = uniform(200, 50);
    EXPECT_GT(u.minCoeff(), 0.0);
    EXPECT_LT(u.maxCoeff(), 1.0);
    EXPECT_NEAR(u.mean(), 0.5, 0.01);
}

TEST(Uniform, TheSameSeedGivesTheSameNumbers) {
    korvaneSetSeed(42);
    const MatrixXd a = uniform(3, 4);
    korvaneSetSeed(42);
    const MatrixXd b = uniform(3, 4);
    korvaneSetSeed(43);
    const MatrixXd c = uniform(3, 4);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Uniform, StartingTheLibraryRestoresTheDefaultSeed) {
    korvaneInitialize();
    const double first = uniform();
    korvaneSetSeed(7);
    korvaneInitialize();
    EXPECT_EQ(uniform(), first);
    korvaneTerminate();
}

TEST(Uniform, AnInjectedSourceFillsArraysInColumnMajorOrder) {
    InjectedStream stream({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    const MatrixXd u = uniform(2, 3);
    EXPECT_EQ(u, (MatrixXd(2, 3) << 0.1, 0.3, 0.5, 0.2, 0.4, 0.6).finished());
    EXPECT_EQ(stream.draws(), 6u);
}

}  // namespace
}  // namespace korvane::test
