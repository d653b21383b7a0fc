// The grey scale under a mesh of the result view: which permittivity is drawn black (1) and which
// white (the view's largest value, or the one that both views share), drawn as the runner draws
// it under the maps of its picture.
#pragma once

#include <QString>
#include <QWidget>

class CScaleBar : public QWidget {
    Q_OBJECT

  public:
    // The dots of the labels' pixel font, in pixels.
    static constexpr int kDot = 2;

    explicit CScaleBar(QWidget* parent = nullptr);

    // The bar runs under the mesh square, from left to left + width in the control.
    void SetBar(int left, int width);
    // The permittivity drawn white.
    void SetMaximum(double maximum);

    QString GetBlackText() const;
    QString GetWhiteText() const;
    // The height that the scale needs, its margins included.
    static int Height();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_barLeft = 0;
    int m_barWidth = 0;
    double m_maximum = 1.0;
};
