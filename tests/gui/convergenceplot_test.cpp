// The convergence curve's axes: titled, with the unit of the misfit, and the steps on round whole
// numbers ("1 2 3" on three iterations, never "1 1 2 2 3").
#include "gui/convergenceplot.h"

#include <gtest/gtest.h>

#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <cmath>
#include <string>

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

namespace {

// An objective falling from `from` by a factor of `ratio` an iteration over `steps` iterations.
RunRecord FallingObjective(double from, double ratio, int steps) {
    RunRecord record = GaussNewtonRun(steps);
    for (int s = 0; s < steps; ++s) {
        record.steps[static_cast<std::size_t>(s)].score = from * std::pow(ratio, s);
    }
    return record;
}

struct LogAxisRow {
    const char* name;
    double from;
    double ratio;
    int steps;
    // The labels the axis draws, low to high.
    QStringList labels;
};

class ObjectiveAxis : public ::testing::TestWithParam<LogAxisRow> {};

// The labels lie at powers of the axis's base from its low end to its high end, evenly, at most
// six, each written in the one format of the axis.
TEST_P(ObjectiveAxis, HasEvenLabelsInOneFormat) {
    const LogAxisRow& row = GetParam();
    const CConvergencePlot plot(FallingObjective(row.from, row.ratio, row.steps));
    const auto* axis = qobject_cast<QLogValueAxis*>(plot.chart()->axes(Qt::Vertical).at(1));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->titleText(), "objective");
    QStringList labels;
    for (double value = axis->min(); value <= axis->max() * 1.0001; value *= axis->base()) {
        labels.push_back(QString::asprintf(axis->labelFormat().toLatin1().constData(), value));
    }
    EXPECT_EQ(labels, row.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ObjectiveAxis,
    ::testing::Values(
        LogAxisRow{"ThreeDecades", 0.5, 0.5, 8, {"0.001", "0.01", "0.1", "1"}},
        LogAxisRow{"SevenDecades", 0.05, 0.6, 30, {"1e-08", "1e-06", "1e-04", "1e-02", "1e+00"}},
        LogAxisRow{"Large", 2e3, 10, 4, {"1e+03", "1e+04", "1e+05", "1e+06", "1e+07"}},
        LogAxisRow{"FifteenDecades",
                   0.5,
                   0.1,
                   15,
                   {"1e-15", "1e-12", "1e-09", "1e-06", "1e-03", "1e+00"}}),
    [](const ::testing::TestParamInfo<LogAxisRow>& info) { return std::string(info.param.name); });

}  // namespace
