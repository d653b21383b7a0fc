#include "gui/scalebar.h"

#include <QPainter>

#include "map_files/map_image.h"

namespace {

constexpr int kMargin = 6;

}  // namespace

CScaleBar::CScaleBar(QWidget* parent) : QWidget(parent) {}

void CScaleBar::SetBar(int left, int width) {
    m_barLeft = left;
    m_barWidth = width;
    update();
}

void CScaleBar::SetMaximum(double maximum) {
    m_maximum = maximum;
    update();
}

QString CScaleBar::GetBlackText() const {
    return QString::fromStdString(map_files::scaleLabel(1.0));
}

QString CScaleBar::GetWhiteText() const {
    return QString::fromStdString(map_files::scaleLabel(std::max(m_maximum, 1.0)));
}

int CScaleBar::Height() {
    return map_files::scaleHeight(kDot) + 2 * kMargin;
}

// On black, like the mesh above it.
void CScaleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    map_files::drawScale(painter, {m_barLeft, kMargin}, m_barWidth, m_maximum, kDot);
}
