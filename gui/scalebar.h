// The grey scale under a mesh of the result view: which permittivity is drawn black (1) and which
// white (the view's largest value, or the one that both views share), drawn as the runner draws
// it under the maps of its picture; in the view's colour map when it is not grey.
#pragma once

#include <QString>
#include <QWidget>

#include "map_files/colour_map.h"

class CParamView;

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
    void SetColourMap(map_files::ColourMap colours);
    map_files::ColourMap GetColourMap() const { return m_colours; }

    // Keeps the scale in the bottom margin of view, under its mesh square, with the view's
    // maximum and colour map (the main window's mesh), instead of where its owner lays it out.
    void AttachUnder(CParamView& view);

    QString GetBlackText() const;
    QString GetWhiteText() const;
    // The height that the scale needs, its margins included.
    static int Height();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void PlaceUnderSquare();

    int m_barLeft = 0;
    int m_barWidth = 0;
    double m_maximum = 1.0;
    map_files::ColourMap m_colours = map_files::ColourMap::grey;
    CParamView* m_pView = nullptr;
};
