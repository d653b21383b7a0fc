#include <gtest/gtest.h>

#include <limits>

#include "fixtures.h"
#include "korvane/routines/value_compare.h"

namespace korvane::test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ValueCompare, FindsTheLowestAndItsFirstPosition) {
    struct Case {
        MatrixXd value;
        double best;
        Index element;
    };
    const Case cases[] = {
        {(MatrixXd(4, 1) << 3, 1, 1, 2).finished(), 1, 2},
        {MatrixXd{{5}}, 5, 1},
        {MatrixXd{{4, 1, 0}}, 4, 1},  // a row: only its first element is looked at
        {(MatrixXd(3, 1) << 2, nan, 1).finished(), 1, 3},
        {(MatrixXd(2, 2) << 3, 0, 2, 0).finished(), 2, 2},  // the first rows(value) elements
    };
    for (const Case& c : cases) {
        const Ranked r = value_compare(c.value);
        EXPECT_EQ(r.best, c.best) << c.value.transpose();
        EXPECT_EQ(r.bestElement, c.element) << c.value.transpose();
    }
}

TEST(ValueCompare, ANaNInFirstPlaceStaysBest) {
    const Ranked r = value_compare((MatrixXd(3, 1) << nan, 1, 0).finished());
    EXPECT_TRUE(std::isnan(r.best));
    EXPECT_EQ(r.bestElement, 1);
}

TEST(ValueCompare, AnEmptyColumnIsAnIndexError) {
    EXPECT_THROW(value_compare(MatrixXd(0, 1)), Error);
}

}  // namespace
}  // namespace korvane::test
