#include "gui/convergenceplot.h"

#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "gui/plotticks.h"

namespace {

// The value of a step that a curve shows.
using Measure = double (*)(const KorvaneProgress&);

// A curve of one measure over the steps. A logarithmic axis cannot show a value that is not
// positive and finite; such a step has no point.
std::unique_ptr<QLineSeries> Curve(const QString& name, const std::vector<KorvaneProgress>& steps,
                                   Measure measure) {
    auto series = std::make_unique<QLineSeries>();
    series->setName(name);
    for (const KorvaneProgress& step : steps) {
        const double value = measure(step);
        if (std::isfinite(value) && value > 0) {
            series->append(step.step, value);
        }
    }
    return series;
}

// The smallest and largest values of a curve, a decade apart at least.
std::pair<double, double> LogRange(const QLineSeries& curve) {
    double low = std::numeric_limits<double>::infinity();
    double high = 0;
    for (const QPointF& p : curve.points()) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    if (high == 0) {
        return {0.1, 1};
    }
    const double lowDecade = std::pow(10.0, std::floor(std::log10(low)));
    const double highDecade = std::pow(10.0, std::ceil(std::log10(high)));
    return {lowDecade, std::max(highDecade, lowDecade * 10)};
}

// Labels a logarithmic axis has at most: more would be dropped where they overlap, unevenly.
constexpr int kMostLogLabels = 6;

// A logarithmic axis of a curve, titled, its labels at every decade, or every k-th decade where
// there would be more than kMostLogLabels, in one format: "0.1 1 10" while every label is one that
// %g writes without an exponent (1e-4 to 1e5), "1e-08 1e-06 1e-04" otherwise.
std::unique_ptr<QLogValueAxis> LogAxis(const QString& title, const QLineSeries& curve) {
    auto axis = std::make_unique<QLogValueAxis>();
    const auto [low, high] = LogRange(curve);
    const int lowExponent = static_cast<int>(std::lround(std::log10(low)));
    const int decades = static_cast<int>(std::lround(std::log10(high))) - lowExponent;
    const int k = (decades + kMostLogLabels - 2) / (kMostLogLabels - 1);
    // The range from a power of the base, 10^k, whole powers of it up.
    const int first = static_cast<int>(std::floor(static_cast<double>(lowExponent) / k)) * k;
    const int last = first + (decades + lowExponent - first + k - 1) / k * k;
    axis->setBase(std::pow(10.0, k));
    axis->setLabelFormat(first >= -4 && last <= 5 ? QStringLiteral("%g") : QStringLiteral("%.0e"));
    axis->setTitleText(title);
    axis->setRange(std::pow(10.0, first), std::pow(10.0, last));
    return axis;
}

// The steps on whole numbers, as few as keep their labels apart.
std::unique_ptr<QValueAxis> StepAxis(const QString& title,
                                     const std::vector<KorvaneProgress>& steps) {
    auto axis = std::make_unique<QValueAxis>();
    axis->setTitleText(title);
    const int first = steps.empty() ? 0 : steps.front().step;
    const int last = steps.empty() ? 1 : std::max(first + 1, steps.back().step);
    const AxisTicks ticks = ChooseTicks(first, last, 8, 1);
    axis->setRange(first, last);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(ticks.values.front());
    axis->setTickInterval(ticks.step);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

void Attach(QChart& chart, QLineSeries* curve, QAbstractAxis* steps, QAbstractAxis* values) {
    chart.addSeries(curve);
    curve->attachAxis(steps);
    curve->attachAxis(values);
}

}  // namespace

bool ReportsSourcesMisfit(int method) {
    return method == KORVANE_METHOD_CSI || method == KORVANE_METHOD_MR_CSI ||
           method == KORVANE_METHOD_SOM;
}

QString MisfitCurveName(int method) {
    return ReportsSourcesMisfit(method) ? QStringLiteral("contrast sources' data misfit")
                                        : QStringLiteral("data misfit");
}

CConvergencePlot::CConvergencePlot(const RunRecord& record, QWidget* parent) : QChartView(parent) {
    auto chart = std::make_unique<QChart>();
    const bool search = record.method == KORVANE_METHOD_SEARCH;
    auto steps =
        StepAxis(search ? QStringLiteral("generation") : QStringLiteral("iteration"), record.steps);
    chart->addAxis(steps.get(), Qt::AlignBottom);
    if (search) {
        auto score = Curve(QStringLiteral("best score"), record.steps,
                           [](const KorvaneProgress& p) { return p.score; });
        auto values = LogAxis(QStringLiteral("best score"), *score);
        chart->addAxis(values.get(), Qt::AlignLeft);
        Attach(*chart, score.release(), steps.get(), values.release());
    } else {
        auto misfit = Curve(MisfitCurveName(record.method), record.steps,
                            [](const KorvaneProgress& p) { return 100 * p.misfit; });
        auto objective = Curve(QStringLiteral("objective"), record.steps,
                               [](const KorvaneProgress& p) { return p.score; });
        auto percent = LogAxis(QStringLiteral("data misfit (%)"), *misfit);
        auto plain = LogAxis(QStringLiteral("objective"), *objective);
        chart->addAxis(percent.get(), Qt::AlignLeft);
        chart->addAxis(plain.get(), Qt::AlignRight);
        Attach(*chart, misfit.release(), steps.get(), percent.release());
        Attach(*chart, objective.release(), steps.get(), plain.release());
    }
    steps.release();  // the chart owns its axes and curves
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(chart.release());
    setRenderHint(QPainter::Antialiasing);
}
