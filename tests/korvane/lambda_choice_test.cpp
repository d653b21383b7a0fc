// The weight of the penalty iteration by iteration: how it falls with a known noise level, with
// and without waiting for the iterations at one weight to settle, and where it holds once the
// misfit stalls above the noise, and how it rises from there while the misfit holds.
#include <gtest/gtest.h>

#include <vector>

#include "korvane/regularisation/lambda_choice.h"

namespace korvane::test {
namespace {

struct Path {
    const char* name;
    bool fallsWhenSettled;
    std::vector<double> misfits;  // after each accepted iteration
    std::vector<double> lambdas;  // the weight after each update
    bool holdsWhereStalled = false;
};

class Discrepancy : public ::testing::TestWithParam<Path> {};

// Noise level 0.01: the misfit is at the noise level from 1.1 x 0.01 = 0.011 down.
TEST_P(Discrepancy, FallsByTheFactorUntilTheNoiseLevel) {
    const Path& path = GetParam();
    LambdaChoice choice =
        LambdaChoice::discrepancy(0.01, path.fallsWhenSettled, path.holdsWhereStalled);
    ASSERT_DOUBLE_EQ(choice.lambda(), 1e-3);
    for (std::size_t k = 0; k < path.misfits.size(); ++k) {
        choice.update(path.misfits[k]);
        EXPECT_DOUBLE_EQ(choice.lambda(), path.lambdas[k]) << "after update " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Discrepancy,
    ::testing::Values(
        // Every update above the noise level falls by 0.3; at the noise level the weight stays.
        Path{"EveryIteration",
             false,
             {0.5, 0.3, 0.29, 0.011, 0.5},
             {3e-4, 9e-5, 2.7e-5, 2.7e-5, 8.1e-6}},
        // Falls only after an iteration that lowered the misfit by less than a tenth: 0.3 after
        // 0.5 is a fall of 40 %, 0.28 after 0.3 one of 6.7 %, 0.27 after 0.28 one of 3.6 %.
        Path{"WhenSettled",
             true,
             {0.5, 0.3, 0.28, 0.27, 0.1, 0.0105, 0.0104},
             {1e-3, 1e-3, 3e-4, 9e-5, 9e-5, 9e-5, 9e-5}},
        // 0.29 after 0.3 is a fall of 3.3 %, under 5 %: the fall to 9e-5 bought nothing, so the
        // weight goes back to 3e-4, and rises while the misfit stays within 5 % of 0.29 (0.3045):
        // 0.295 holds, so 1e-3; 0.31 does not, so back to 3e-4, where it stays.
        Path{"HoldsAndRisesWhereTheMisfitStalls",
             false,
             {0.5, 0.3, 0.29, 0.295, 0.31, 0.30, 0.2},
             {3e-4, 9e-5, 3e-4, 1e-3, 3e-4, 3e-4, 3e-4},
             true},
        // Falls of 40 % and 33 % are no stall, and at the noise level the weight stays anyway.
        Path{"FallsOnWhileTheMisfitFalls",
             false,
             {0.5, 0.3, 0.2, 0.011, 0.0109},
             {3e-4, 9e-5, 2.7e-5, 2.7e-5, 2.7e-5},
             true},
        // Settled after 0.28 (a fall of 6.7 %), the weight falls; 0.275 after it is a fall of
        // 1.8 %: back to 1e-3, rising while the misfit stays under 1.05 x 0.275 = 0.289, and back
        // down once 0.3 does not.
        Path{"HoldsWhereTheMisfitStallsWhenSettled",
             true,
             {0.5, 0.3, 0.28, 0.275, 0.27, 0.26, 0.3, 0.2},
             {1e-3, 1e-3, 3e-4, 1e-3, 1e-3 / 0.3, 1e-3 / 0.09, 1e-3 / 0.3, 1e-3 / 0.3},
             true}),
    [](const auto& info) { return std::string(info.param.name); });

// A weight that an earlier problem held starts the path in place of the usual start, and is
// told apart from one on its way down.
TEST(HeldWeight, StartsThePathAndIsToldApart) {
    LambdaChoice choice = LambdaChoice::heldFrom(0.02, 0.01, false);
    EXPECT_DOUBLE_EQ(choice.lambda(), 0.02);
    EXPECT_FALSE(choice.held());
    choice.update(0.3);
    EXPECT_DOUBLE_EQ(choice.lambda(), 0.006);
    EXPECT_FALSE(choice.held());
    choice.update(0.29);
    EXPECT_DOUBLE_EQ(choice.lambda(), 0.02);
    EXPECT_TRUE(choice.held());
    EXPECT_FALSE(LambdaChoice::discrepancy(0.01).held());
}

}  // namespace
}  // namespace korvane::test
