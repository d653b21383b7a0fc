#include "gui/convergenceplot.h"

#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

// The smallest and largest values of the curves, a decade apart at least.
std::pair<double, double> LogRange(const QList<QAbstractSeries*>& curves) {
    double low = std::numeric_limits<double>::infinity();
    double high = 0;
    for (QAbstractSeries* curve : curves) {
        for (const QPointF& p : static_cast<QLineSeries*>(curve)->points()) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    }
    if (high == 0) {
        return {0.1, 1};
    }
    const double lowDecade = std::pow(10.0, std::floor(std::log10(low)));
    const double highDecade = std::pow(10.0, std::ceil(std::log10(high)));
    return {lowDecade, std::max(highDecade, lowDecade * 10)};
}

}  // namespace

CConvergencePlot::CConvergencePlot(const RunRecord& record, QWidget* parent) : QChartView(parent) {
    auto chart = std::make_unique<QChart>();
    const bool search = record.method == KORVANE_METHOD_SEARCH;
    if (search) {
        chart->addSeries(
            Curve(QStringLiteral("best score"), record.steps, [](const KorvaneProgress& p) {
                return p.score;
            }).release());
    } else {
        chart->addSeries(
            Curve(QStringLiteral("data misfit"), record.steps, [](const KorvaneProgress& p) {
                return p.misfit;
            }).release());
        chart->addSeries(
            Curve(QStringLiteral("objective"), record.steps, [](const KorvaneProgress& p) {
                return p.score;
            }).release());
    }

    auto steps = std::make_unique<QValueAxis>();
    steps->setTitleText(search ? QStringLiteral("generation") : QStringLiteral("iteration"));
    steps->setLabelFormat(QStringLiteral("%d"));
    const int last = record.steps.empty() ? 1 : std::max(1, record.steps.back().step);
    steps->setRange(record.steps.empty() ? 0 : record.steps.front().step, last);
    auto values = std::make_unique<QLogValueAxis>();
    values->setBase(10);
    values->setLabelFormat(QStringLiteral("%.0e"));
    const auto [low, high] = LogRange(chart->series());
    values->setRange(low, high);
    chart->addAxis(steps.get(), Qt::AlignBottom);
    chart->addAxis(values.get(), Qt::AlignLeft);
    for (QAbstractSeries* curve : chart->series()) {
        curve->attachAxis(steps.get());
        curve->attachAxis(values.get());
    }
    steps.release();  // the chart owns its axes
    values.release();
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(chart.release());
    setRenderHint(QPainter::Antialiasing);
}
