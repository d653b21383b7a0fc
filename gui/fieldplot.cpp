#include "gui/fieldplot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "gui/plotticks.h"

namespace {

constexpr int kLeftMargin = 64;
constexpr int kRightMargin = 12;
constexpr int kTopMargin = 24;
constexpr int kPanelGap = 36;
constexpr int kBottomMargin = 34;

double Degrees(std::complex<double> value) {
    return std::arg(value) * 180.0 / std::numbers::pi;
}

// Ticks about 30 pixels apart on a value axis, 60 on the receivers'.
int TickCount(int pixels, int apart) {
    return std::max(2, pixels / apart + 1);
}

}  // namespace

CFieldPlot::CFieldPlot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFieldPlot::SetPoints(std::vector<Point> points, int receivers) {
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.receiver < b.receiver; });
    m_points = std::move(points);
    m_nReceivers = std::max(receivers, 1);
    update();
}

QRect CFieldPlot::AmplitudeArea() const {
    const int height = (this->height() - kTopMargin - kPanelGap - kBottomMargin) / 2;
    return {kLeftMargin, kTopMargin, width() - kLeftMargin - kRightMargin, std::max(height, 1)};
}

QRect CFieldPlot::PhaseArea() const {
    const QRect upper = AmplitudeArea();
    return upper.translated(0, upper.height() + kPanelGap);
}

// The amplitude axis spans both curves with a margin of a tenth of their range on either side
// (of a tenth of the value when both are flat), so that their differences show; [0, 1] without
// points.
std::pair<double, double> CFieldPlot::AmplitudeRange() const {
    double low = std::numeric_limits<double>::infinity();
    double high = 0;
    for (const Point& p : m_points) {
        for (const std::complex<double> value : {p.measured, p.modelled}) {
            if (std::isfinite(std::abs(value))) {
                low = std::min(low, std::abs(value));
                high = std::max(high, std::abs(value));
            }
        }
    }
    if (!(high > 0)) {
        return {0, 1};
    }
    const double margin = high > low ? (high - low) / 10 : high / 10;
    return {std::max(0.0, low - margin), high + margin};
}

int CFieldPlot::XOf(const QRect& area, int receiver) const {
    const double fraction = m_nReceivers > 1 ? (receiver - 1.0) / (m_nReceivers - 1.0) : 0.5;
    return area.left() + static_cast<int>(std::lround(fraction * area.width()));
}

QPoint CFieldPlot::AmplitudePosition(int receiver, double amplitude) const {
    const QRect area = AmplitudeArea();
    const auto [low, high] = AmplitudeRange();
    const double fraction = (amplitude - low) / (high - low);
    return {XOf(area, receiver),
            area.bottom() - static_cast<int>(std::lround(fraction * (area.height() - 1)))};
}

QPoint CFieldPlot::PhasePosition(int receiver, double degrees) const {
    const QRect area = PhaseArea();
    const double fraction = (degrees + 180.0) / 360.0;
    return {XOf(area, receiver),
            area.bottom() - static_cast<int>(std::lround(fraction * (area.height() - 1)))};
}

void CFieldPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const auto [low, high] = AmplitudeRange();
    DrawAxes(painter, AmplitudeArea(), QStringLiteral("amplitude |Es| (the file's unit)"), low,
             high);
    DrawAxes(painter, PhaseArea(), QStringLiteral("phase (degrees)"), -180, 180);
    DrawCurve(painter, true);
    DrawCurve(painter, false);
    DrawLegend(painter);
    const QRect phase = PhaseArea();
    painter.setPen(Qt::black);
    painter.drawText(QRect(phase.left(), phase.bottom() + 16, phase.width(), 16),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("receiver"));
}

// The frame of a panel, its title over it, round values on the value axis and round receiver
// numbers under it, as ChooseTicks gives them.
void CFieldPlot::DrawAxes(QPainter& painter, const QRect& area, const QString& title, double low,
                          double high) const {
    painter.setPen(Qt::black);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(area.left(), area.top() - 18, area.width(), 16),
                     Qt::AlignLeft | Qt::AlignBottom, title);
    const AxisTicks values = ChooseTicks(low, high, TickCount(area.height(), 30));
    for (std::size_t k = 0; k < values.values.size(); ++k) {
        const double fraction = (values.values[k] - low) / (high - low);
        const int y = area.bottom() - static_cast<int>(std::lround(fraction * (area.height() - 1)));
        painter.drawLine(area.left() - 4, y, area.left(), y);
        painter.drawText(QRect(0, y - 8, area.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         values.labels[static_cast<int>(k)]);
    }
    const AxisTicks receivers = ChooseTicks(1, m_nReceivers, TickCount(area.width(), 60), 1);
    for (std::size_t k = 0; k < receivers.values.size(); ++k) {
        const int x = XOf(area, static_cast<int>(receivers.values[k]));
        painter.drawLine(x, area.bottom(), x, area.bottom() + 4);
        painter.drawText(QRect(x - 30, area.bottom() + 4, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
                         receivers.labels[static_cast<int>(k)]);
    }
}

// The amplitude as a line through the points, broken where receivers did not measure; the phase
// as points only, since it wraps at +-180 degrees. Drawn without antialiasing, so that the curves
// keep their colours exactly.
void CFieldPlot::DrawCurve(QPainter& painter, bool measured) const {
    const QColor colour = measured ? kMeasuredColour : kModelledColour;
    const int side = measured ? kMarkSide : 3;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, measured ? 2 : 1));
    const Point* last = nullptr;
    for (const Point& p : m_points) {
        const std::complex<double> value = measured ? p.measured : p.modelled;
        if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
            last = nullptr;
            continue;
        }
        const QPoint at = AmplitudePosition(p.receiver, std::abs(value));
        if (last != nullptr && last->receiver + 1 == p.receiver) {
            const std::complex<double> before = measured ? last->measured : last->modelled;
            painter.drawLine(AmplitudePosition(last->receiver, std::abs(before)), at);
        }
        last = &p;
        const QRect mark(0, 0, side, side);
        painter.fillRect(mark.translated(at - mark.center()), colour);
        const QPoint phase = PhasePosition(p.receiver, Degrees(value));
        painter.fillRect(mark.translated(phase - mark.center()), colour);
    }
}

void CFieldPlot::DrawLegend(QPainter& painter) const {
    const QRect area = AmplitudeArea();
    const QFontMetrics metrics = painter.fontMetrics();
    int x = area.right() - 10;
    for (const bool measured : {false, true}) {
        const QString text = measured ? QStringLiteral("measured") : QStringLiteral("modelled");
        x -= metrics.horizontalAdvance(text);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(x, area.top() - 6), text);
        x -= 24;
        painter.fillRect(QRect(x, area.top() - 12, 16, 4),
                         measured ? kMeasuredColour : kModelledColour);
        x -= 12;
    }
}
