/*
 * Places the cells of a square map in the scene and draws the axes around the square that shows
 * it. CellCentre and Decimals serve a text read-out, while DrawMapAxes asks ChooseTicks for round
 * values over the same extent, centre plus or minus half the side, and paints them outside the
 * square, so the caller must leave margins at its left and bottom.
 */
#include "gui/mapframe.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "gui/plotticks.h"

namespace {

const QColor kAxisColour(200, 200, 200);

// Ticks about 60 pixels apart, at least two.
int TickCount(double pixels) {
    // 280 pixels give 4 + 1 = 5 ticks; 30 pixels give 0 + 1, raised to 2.
    return std::max(2, static_cast<int>(pixels / 60.0) + 1);
}

}  // namespace

QPointF MapFrame::CellCentre(int n, QPoint cell) const {
    // A double, so the divisions below keep their fractions: cell (0, 0) of a 4 x 4 map of side 1
    // at the origin lies at (-3/8, 3/8).
    const double twoN = 2.0 * n;
    return {cx + (2.0 * cell.x() + 1 - n) / twoN * side,
            cy + (n - 1 - 2.0 * cell.y()) / twoN * side};
}

// Three significant digits of half a cell, the distance from a cell's edge to its centre.
int MapFrame::Decimals(int n) const {
    // Side 1 and n = 16 give 0.03125, whose log10 has floor -2, hence 4 decimals. From 100 upwards
    // the result stays 0.
    const double half = side / (2.0 * n);
    if (!(half > 0) || !std::isfinite(half)) {
        return 3;
    }
    return std::max(0, 2 - static_cast<int>(std::floor(std::log10(half))));
}

void DrawMapAxes(QPainter& painter, const QRectF& square, const MapFrame& frame) {
    if (square.width() <= 0) {
        return;
    }
    painter.save();
    QFont font = painter.font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    painter.setPen(kAxisColour);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics metrics(font);
    const double half = frame.side / 2;
    // Maps the extent linearly onto length pixels starting at from: the centre value lands at half
    // the length.
    const auto along = [&](double value, double centre, double from, double length) {
        return from + (value - (centre - half)) / frame.side * length;
    };
    const AxisTicks xs = ChooseTicks(frame.cx - half, frame.cx + half, TickCount(square.width()));
    const double bottom = square.bottom();
    for (std::size_t k = 0; k < xs.values.size(); ++k) {
        const double x = along(xs.values[k], frame.cx, square.left(), square.width());
        painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + 4));
        painter.drawText(QRectF(x - 40, bottom + 4, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, xs.labels[static_cast<int>(k)]);
    }
    painter.drawText(
        QRectF(square.left(), bottom + 4 + metrics.height(), square.width(), metrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("x (%1)").arg(frame.unit));
    // y grows upwards: its low end is at the square's bottom.
    const AxisTicks ys = ChooseTicks(frame.cy - half, frame.cy + half, TickCount(square.height()));
    for (std::size_t k = 0; k < ys.values.size(); ++k) {
        const double y = bottom - (along(ys.values[k], frame.cy, 0, square.height()));
        painter.drawLine(QPointF(square.left() - 4, y), QPointF(square.left(), y));
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, square.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, ys.labels[static_cast<int>(k)]);
    }
    const double widest = std::max(metrics.horizontalAdvance(ys.labels.first()),
                                   metrics.horizontalAdvance(ys.labels.last()));
    // Once rotated, the painter's x runs up the screen and its y to the right, so the title fills
    // the strip that ends 2 pixels left of the widest measured label. The lower bound of 1 keeps
    // it in view when the margin is narrow.
    painter.translate(std::max(1.0, square.left() - 8 - widest - metrics.height()),
                      square.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-square.height() / 2, 0, square.height(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("y (%1)").arg(frame.unit));
    painter.restore();
}
