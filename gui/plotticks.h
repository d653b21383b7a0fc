// The ticks of a plot's linear axis, chosen in one place for every plot of the workbench: round
// values (1, 2 or 5 times a power of ten apart) and labels in one format per axis, as many
// decimals as the step needs, or powers of ten when the values are too large or too small for
// decimals to stay short. Two ticks never share a label.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct AxisTicks {
    std::vector<double> values;  // rising, within the axis's range
    QStringList labels;          // one a value
    double step = 0;
    // The labels' format as printf writes it: "%.2f" or "%.1e".
    QString format;
};

// At most maxTicks ticks from low to high, or where that leaves fewer than two the fewest round
// ones that make two, never closer than minStep (1 on an axis of iterations). A range that is
// empty or not finite has one tick, at low.
AxisTicks ChooseTicks(double low, double high, int maxTicks, double minStep = 0);
