// The convergence curve's axes: titled, with the unit of the misfit, and the steps on round whole
// numbers ("1 2 3" on three iterations, never "1 1 2 2 3").
#include "gui/convergenceplot.h"

#include <gtest/gtest.h>

#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>

namespace {

RunRecord GaussNewtonRun(int steps) {
    RunRecord record;
    record.method = KORVANE_METHOD_GAUSS_NEWTON;
    record.model = KORVANE_MODEL_PHYSICAL;
    for (int s = 1; s <= steps; ++s) {
        record.steps.push_back({s, 1.0 / s, 0.1 / s, 0.1, 0.01});
    }
    return record;
}

struct StepAxisRow {
    int steps;
    double interval;
};

class StepAxis : public ::testing::TestWithParam<StepAxisRow> {};

TEST_P(StepAxis, HasRoundWholeTicks) {
    const CConvergencePlot plot(GaussNewtonRun(GetParam().steps));
    const QList<QAbstractAxis*> axes = plot.chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    const auto* steps = qobject_cast<QValueAxis*>(axes.front());
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->titleText(), "iteration");
    EXPECT_EQ(steps->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(steps->tickInterval(), GetParam().interval);
    EXPECT_EQ(std::fmod(steps->tickAnchor(), GetParam().interval), 0.0);
    EXPECT_EQ(steps->labelFormat(), "%d");
}

INSTANTIATE_TEST_SUITE_P(Runs, StepAxis,
                         ::testing::Values(StepAxisRow{3, 1}, StepAxisRow{199, 50},
                                           StepAxisRow{12, 2}, StepAxisRow{1, 1}));

// The misfit in % on the left, on its own axis; the objective, which has no unit, on the right.
TEST(ConvergencePlot, TitlesItsValueAxesWithTheirUnits) {
    const CConvergencePlot plot(GaussNewtonRun(3));
    const QList<QAbstractAxis*> left = plot.chart()->axes(Qt::Vertical);
    ASSERT_EQ(left.size(), 2);
    QStringList titles;
    for (const QAbstractAxis* axis : left) {
        titles.push_back(axis->titleText());
    }
    EXPECT_EQ(titles, (QStringList{"data misfit (%)", "objective"}));
    const auto* misfit = static_cast<QLineSeries*>(plot.chart()->series().at(0));
    EXPECT_EQ(misfit->points().back(), QPointF(3, 100 * 0.1 / 3));
}

TEST(ConvergencePlot, NamesTheContrastSourcesMisfitOfCsi) {
    RunRecord record = GaussNewtonRun(3);
    record.method = KORVANE_METHOD_CSI;
    const CConvergencePlot plot(record);
    EXPECT_EQ(plot.chart()->series().at(0)->name(), "contrast sources' data misfit");
}

}  // namespace
