#include "gui/textlabel.h"

#include <QMouseEvent>

namespace {

constexpr float kLabelEmSize = 8.0f;
constexpr quint8 kShadowGrey = 10;
constexpr quint8 kTextGrey = 252;

}  // namespace

void CTextLabel::SetText(const QString& text) {
    if (text == m_strText) {
        return;
    }
    m_strText = text;
    update();
}

QString CTextLabel::GetText() const {
    return m_strText;
}

void CTextLabel::Draw(QPainter& dc) {
    if (m_strText.isEmpty()) {
        return;
    }
    DrawShadowedText(dc, 1);
}

bool CTextLabel::DrawBackground(QPainter& dc) {
    CDrawSurface surface(dc);
    const QRect client = rect();
    surface.FillRectangle(QBrush(QColor::fromRgba(qRgba(0, 0, 0, 0))), client.left(), client.top(),
                          client.width(), client.height());
    return true;
}

void CTextLabel::DrawShadowedText(QPainter& dc, int left) {
    // Text rectangle (left, 1) - (W, H); the shadow's is the same moved by (+1, +1).
    const int width = GetWidth() - left;
    const int height = GetHeight() - 1;
    DrawLabelText(dc, m_strText, QRect(left + 1, 2, width, height), kShadowGrey, kLabelEmSize,
                  false);
    DrawLabelText(dc, m_strText, QRect(left, 1, width, height), kTextGrey, kLabelEmSize, false);
}

void CCheckLabel::Draw(QPainter& dc) {
    {
        CDrawSurface surface(dc);
        QBrush brush(QColor(255, 255, 255));
        surface.FillRectangle(brush, 1, 1, 10, 10);
        if (m_bChecked) {
            brush.setColor(QColor(0, 150, 0));
            surface.FillRectangle(brush, 3, 3, 6, 6);
        }
    }
    DrawShadowedText(dc, 13);
}

void CCheckLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    OnLButtonDown();
}

void CCheckLabel::OnLButtonDown() {
    m_bChecked = !m_bChecked;
    update();
}
