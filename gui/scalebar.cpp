#include "gui/scalebar.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "gui/paramview.h"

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

void CScaleBar::SetColourMap(map_files::ColourMap colours) {
    m_colours = colours;
    update();
}

void CScaleBar::AttachUnder(CParamView& view) {
    m_pView = &view;
    setParent(&view);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    view.installEventFilter(this);
    PlaceUnderSquare();
    show();
}

// Under the square, the bar as wide as it, inside the view's frame.
void CScaleBar::PlaceUnderSquare() {
    constexpr int kFrame = 6;
    const QRect square = m_pView->MeshSquare().toAlignedRect();
    setGeometry(kFrame, square.bottom() + 1, std::max(0, m_pView->width() - 2 * kFrame), Height());
    SetBar(square.left() - kFrame, square.width());
}

// The view repaints the scale with itself; a new size moves it.
bool CScaleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pView && event->type() == QEvent::Resize) {
        PlaceUnderSquare();
    }
    return QWidget::eventFilter(watched, event);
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
    if (m_pView != nullptr) {
        m_maximum = m_pView->GetScaleMaximum();
        m_colours = m_pView->GetColourMap();
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    map_files::drawScale(painter, {m_barLeft, kMargin}, m_barWidth, m_maximum, kDot, 1.0,
                         m_colours);
}
