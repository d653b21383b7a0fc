#include "gui/customctrlbase.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QTextOption>

CCustomCtrlBase::CCustomCtrlBase() {
    setObjectName(QLatin1String(kWindowClassName));
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
}

bool CCustomCtrlBase::Create(QWidget* parent) {
    Q_ASSERT_X(parent != nullptr, "gui/customctrlbase", "a control needs a parent window");
    setParent(parent);
    setGeometry(0, 0, 0, 0);
    show();
    return true;
}

void CCustomCtrlBase::Draw(QPainter& /*dc*/) {}

bool CCustomCtrlBase::DrawBackground(QPainter& /*dc*/) {
    return false;
}

void CCustomCtrlBase::OnLButtonDblClk(const QPoint& /*point*/) {}

void CCustomCtrlBase::paintEvent(QPaintEvent* /*event*/) {
    QPainter dc(this);
    DrawBackground(dc);
    Draw(dc);
}

void CCustomCtrlBase::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    OnLButtonDblClk(event->position().toPoint());
}

bool CCustomCtrlBase::HasWindow() const {
    return parentWidget() != nullptr;
}

QRect CCustomCtrlBase::ParentClientRect() const {
    return parentWidget()->rect();
}

int CCustomCtrlBase::GetLeft() const {
    return HasWindow() ? geometry().left() : 0;
}

void CCustomCtrlBase::SetLeft(int x) {
    if (HasWindow()) {
        move(x, geometry().top());
    }
}

int CCustomCtrlBase::GetTop() const {
    return HasWindow() ? geometry().top() : 0;
}

void CCustomCtrlBase::SetTop(int y) {
    if (HasWindow()) {
        move(geometry().left(), y);
    }
}

int CCustomCtrlBase::GetWidth() const {
    return HasWindow() ? geometry().width() : 0;
}

void CCustomCtrlBase::SetWidth(int width) {
    if (HasWindow()) {
        resize(width, GetHeight());
    }
}

int CCustomCtrlBase::GetHeight() const {
    return HasWindow() ? geometry().height() : 0;
}

void CCustomCtrlBase::SetHeight(int height) {
    if (HasWindow()) {
        resize(GetWidth(), height);
    }
}

void CCustomCtrlBase::SetBounds(const QRect& bounds) {
    SetLeft(bounds.left());
    SetTop(bounds.top());
    SetWidth(bounds.width());
    SetHeight(bounds.height());
}

void CCustomCtrlBase::DockLeft() {
    if (!HasWindow()) {
        return;
    }
    const QRect c = ParentClientRect();
    SetLeft(c.left());
    SetTop(c.top());
    SetHeight(c.height());
}

void CCustomCtrlBase::DockRight() {
    if (!HasWindow()) {
        return;
    }
    const QRect c = ParentClientRect();
    SetLeft(c.left() + c.width() - GetWidth());
    SetTop(c.top());
    SetHeight(c.height());
}

void CCustomCtrlBase::DockTop() {
    if (!HasWindow()) {
        return;
    }
    const QRect c = ParentClientRect();
    SetLeft(c.left());
    SetTop(c.top());
    SetWidth(c.width());
}

void CCustomCtrlBase::DockBottom() {
    if (!HasWindow()) {
        return;
    }
    const QRect c = ParentClientRect();
    SetLeft(c.left());
    SetTop(c.top() + c.height() - GetHeight());
    SetWidth(c.width());
}

void CCustomCtrlBase::DockFill() {
    if (!HasWindow()) {
        return;
    }
    const QRect c = ParentClientRect();
    SetLeft(c.left());
    SetTop(c.top());
    SetWidth(c.width());
    SetHeight(c.height());
}

CDrawSurface::CDrawSurface(QPainter& dc) : m_dc(dc) {
    m_dc.save();
    m_dc.setRenderHint(QPainter::Antialiasing, true);
    m_dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

CDrawSurface::~CDrawSurface() {
    m_dc.restore();
}

void CDrawSurface::FillRectangle(const QBrush& brush, int x, int y, int width, int height) {
    m_dc.fillRect(QRectF(x, y, width, height), brush);
}

void CDrawSurface::FillRectangle(const QBrush& brush, float x, float y, float width, float height) {
    m_dc.fillRect(QRectF(x, y, width, height), brush);
}

void CDrawSurface::DrawRectangle(const QPen& pen, int x, int y, int width, int height) {
    DrawRectangle(pen, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                  static_cast<float>(height));
}

void CDrawSurface::DrawRectangle(const QPen& pen, float x, float y, float width, float height) {
    m_dc.setPen(pen);
    m_dc.setBrush(Qt::NoBrush);
    m_dc.drawRect(QRectF(x, y, width, height));
}

void CDrawSurface::DrawLine(const QPen& pen, float x1, float y1, float x2, float y2) {
    m_dc.setPen(pen);
    m_dc.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

QPen MakePen(const QColor& colour, float width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QBrush MakeTiledGradientBrush(const QRect& rect, const QColor& first, const QColor& second,
                              Qt::Orientation direction) {
    const QPointF start = rect.topLeft();
    const QPointF end = direction == Qt::Horizontal
                            ? QPointF(rect.left() + rect.width(), rect.top())
                            : QPointF(rect.left(), rect.top() + rect.height());
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0.0, first);
    gradient.setColorAt(1.0, second);
    gradient.setSpread(QGradient::RepeatSpread);
    return QBrush(gradient);
}

void DrawLabelText(QPainter& dc, const QString& text, const QRect& layout, quint8 grey,
                   float emSize, bool alignRight) {
    CDrawSurface surface(dc);
    dc.setRenderHint(QPainter::TextAntialiasing, true);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(emSize);
    dc.setFont(font);
    dc.setPen(QColor(grey, grey, grey));

    const int alignment = (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    dc.drawText(QRectF(layout.left(), layout.top(), layout.width(), layout.height()),
                alignment | Qt::TextWordWrap, text);
}
