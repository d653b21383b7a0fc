// The ticks of the plots' axes: round, within the range, one format per axis and never two labels
// alike, on ranges as the runs give them.
#include "gui/plotticks.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cmath>

namespace {

struct TickRow {
    const char* name;
    double low, high;
    int maxTicks;
    double minStep;
    QStringList expected;  // empty: only the general checks
};

void PrintTo(const TickRow& row, std::ostream* os) {
    *os << row.name;
}

class Ticks : public ::testing::TestWithParam<TickRow> {};

TEST_P(Ticks, AreRoundDistinctAndInOneFormat) {
    const TickRow& row = GetParam();
    const AxisTicks ticks = ChooseTicks(row.low, row.high, row.maxTicks, row.minStep);
    if (!row.expected.isEmpty()) {
        EXPECT_EQ(ticks.labels, row.expected);
    }
    ASSERT_GE(ticks.values.size(), 2u);
    ASSERT_EQ(static_cast<std::size_t>(ticks.labels.size()), ticks.values.size());
    // Past maxTicks only to make two: one step down the round ones from a step that left one.
    EXPECT_LE(ticks.values.size(), static_cast<std::size_t>(std::max(row.maxTicks, 6)));
    EXPECT_EQ(QSet<QString>(ticks.labels.begin(), ticks.labels.end()).size(), ticks.labels.size())
        << ticks.labels.join(' ').toStdString();
    // One format: all fixed with the same decimals, or all in powers of ten with the same digits.
    const QString& format = ticks.format;
    for (std::size_t k = 0; k < ticks.values.size(); ++k) {
        const double value = ticks.values[k];
        EXPECT_GE(value, row.low - 1e-12 * std::abs(row.low));
        EXPECT_LE(value, row.high + 1e-12 * std::abs(row.high));
        EXPECT_EQ(ticks.labels[static_cast<int>(k)],
                  QString::asprintf(format.toLatin1().constData(), value));
        // Each label reads back as its value, to the step's resolution.
        EXPECT_NEAR(ticks.labels[static_cast<int>(k)].toDouble(), value, ticks.step / 100);
        if (k > 0) {
            EXPECT_NEAR(value - ticks.values[k - 1], ticks.step, ticks.step * 1e-9);
        }
    }
    // The step: 1, 2 or 5 times a power of ten.
    const double mantissa = ticks.step / std::pow(10.0, std::floor(std::log10(ticks.step) + 1e-9));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 5) < 1e-9)
        << ticks.step;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Ticks,
    ::testing::Values(
        TickRow{"ThreeIterations", 1, 3, 6, 1, {"1", "2", "3"}},
        TickRow{"TwoHundredIterations", 0, 199, 6, 1, {"0", "50", "100", "150"}},
        TickRow{"OneIterationMore", 1, 2, 6, 1, {"1", "2"}},
        TickRow{
            "ALaboratoryAmplitude", 0.00709, 0.0142, 5, 0, {"0.008", "0.010", "0.012", "0.014"}},
        TickRow{"Phase", -180, 180, 5, 0, {"-100", "0", "100"}},
        TickRow{"MicroVolts", 1.2e-6, 3.1e-6, 5, 0, {"1.5e-06", "2.0e-06", "2.5e-06", "3.0e-06"}},
        TickRow{"Large", 1.2e5, 3.4e5, 4, 0, {"2e+05", "3e+05"}},
        TickRow{"NarrowAroundOne", 0.9991, 1.0012, 5, 0, {}},
        TickRow{"CentimetresAcrossTheOrigin", -0.075, 0.075, 4, 0, {"-0.05", "0.00", "0.05"}},
        TickRow{"Receivers", 1, 72, 8, 1, {"20", "40", "60"}},
        // A short panel: a step rounded up from 120 to 200 would leave 0 alone.
        TickRow{"PhaseOnAShortPanel", -180, 180, 4, 0, {"-100", "0", "100"}},
        TickRow{
            "AmplitudeOnAShortPanel", 1.06e-4, 1.31e-4, 2, 0, {"1.1e-04", "1.2e-04", "1.3e-04"}},
        TickRow{"TwoIterations", 1, 2, 2, 1, {"1", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ticks, OfAnEmptyRangeIsOneAtItsValue) {
    const AxisTicks ticks = ChooseTicks(2.5, 2.5, 5);
    EXPECT_EQ(ticks.labels, QStringList{"2.5"});
}

}  // namespace
