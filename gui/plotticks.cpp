#include "gui/plotticks.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest of 1, 2, 5 and 10 times a power of ten that is at least raw, and at least minStep.
double RoundStep(double raw, double minStep) {
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * decade;
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * decade >= raw * (1 - 1e-9)) {
            step = m * decade;
            break;
        }
    }
    return minStep > 0 && step < minStep ? std::ceil(minStep) : step;
}

// Decimals resolve steps of 10^-d; powers of ten take over below 1e-3 and from 1e5, with as many
// digits as tell the largest value from its neighbour.
QString FormatFor(double largest, double step) {
    const int stepDecade = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    if (largest > 0 && (largest < 1e-3 || largest >= 1e5)) {
        const int largestDecade = static_cast<int>(std::floor(std::log10(largest) + 1e-9));
        return QStringLiteral("%.%1e").arg(std::max(0, largestDecade - stepDecade));
    }
    return QStringLiteral("%.%1f").arg(std::max(0, -stepDecade));
}

// The round step below step: 5 after 10, 2 after 5, 1 after 2.
double SmallerStep(double step) {
    const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / decade);
    return mantissa == 5 ? 2 * decade : mantissa == 2 ? decade : decade / 2;
}

// The multiples of step from low to high.
std::vector<double> ValuesAt(double low, double high, double step) {
    std::vector<double> values;
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + 1e-9 * step; ++k) {
        values.push_back(k == 0 ? 0.0 : k * step);  // no "-0"
    }
    return values;
}

}  // namespace

AxisTicks ChooseTicks(double low, double high, int maxTicks, double minStep) {
    AxisTicks ticks;
    const double span = high - low;
    if (!std::isfinite(low) || !std::isfinite(span) || span <= 0) {
        ticks.values = {low};
        ticks.step = 0;
        ticks.format = QStringLiteral("%g");
        ticks.labels = {QString::asprintf("%g", low)};
        return ticks;
    }
    // A step rounded up may leave a single tick in the range: the next smaller round steps then.
    ticks.step = RoundStep(span / std::max(1, maxTicks - 1), minStep);
    ticks.values = ValuesAt(low, high, ticks.step);
    while (ticks.values.size() < 2 && SmallerStep(ticks.step) >= minStep) {
        ticks.step = SmallerStep(ticks.step);
        ticks.values = ValuesAt(low, high, ticks.step);
    }
    double largest = 0;
    for (const double value : ticks.values) {
        largest = std::max(largest, std::abs(value));
    }
    ticks.format = FormatFor(largest, ticks.step);
    for (const double value : ticks.values) {
        ticks.labels.push_back(QString::asprintf(ticks.format.toLatin1().constData(), value));
    }
    return ticks;
}
