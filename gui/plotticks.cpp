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
    ticks.step = RoundStep(span / std::max(1, maxTicks - 1), minStep);
    const double first = std::ceil(low / ticks.step - 1e-9);
    double largest = 0;
    for (double k = first; k * ticks.step <= high + 1e-9 * ticks.step; ++k) {
        const double value = k == 0 ? 0.0 : k * ticks.step;  // no "-0"
        ticks.values.push_back(value);
        largest = std::max(largest, std::abs(value));
    }
    ticks.format = FormatFor(largest, ticks.step);
    for (const double value : ticks.values) {
        ticks.labels.push_back(QString::asprintf(ticks.format.toLatin1().constData(), value));
    }
    return ticks;
}
