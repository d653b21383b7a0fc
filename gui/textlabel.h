#pragma once

#include <QString>

#include "gui/customctrlbase.h"

// A one-string caption: near-white "Arial" text at 8 points over a near-black copy of it one pixel
// right and down. It paints no background, so its parent shows between the glyphs.
class CTextLabel : public CCustomCtrlBase {
    Q_OBJECT

  public:
    CTextLabel() = default;

    // Repaints only when text differs from the current one (letter case counts).
    void SetText(const QString& text);
    QString GetText() const;

    void Draw(QPainter& dc) override;
    bool DrawBackground(QPainter& dc) override;

  protected:
    // The text in the rectangle from (left, 1) to the control's right and bottom edges, shadow
    // first.
    void DrawShadowedText(QPainter& dc, int left);

  private:
    QString m_strText;
};

// A text label with a check box in front of its text: a white 10 x 10 box at (1, 1) that shows a
// green 6 x 6 square while checked. Every left-button press on the label toggles it; the label
// tells nobody.
class CCheckLabel : public CTextLabel {
    Q_OBJECT

  public:
    CCheckLabel() = default;

    void Draw(QPainter& dc) override;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void OnLButtonDown();

    bool m_bChecked = false;
};
