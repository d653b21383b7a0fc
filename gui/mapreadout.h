// The read-out of the map views: a status line that names the cell under the pointer, its centre
// in the scene and its values, "cell (1, 2)  centre (-0.125, -0.125) wavelengths  ε′ 2.5" with
// "  σ 0.012 S/m" after it where the map has a loss. One line can follow several views, each
// named ("Truth: cell …").
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "gui/mapframe.h"
#include "gui/paramview.h"

// The read-out of cell `cell` of an n x n map placed by frame, of permittivity eps and, when
// given, conductivity sigma in S/m.
QString ReadoutText(const MapFrame& frame, int n, QPoint cell, double eps,
                    std::optional<double> sigma = std::nullopt);

// The line itself: one line of text in the widget's palette, drawn over what lies under it.
class CMapReadout : public QWidget {
    Q_OBJECT

  public:
    explicit CMapReadout(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void clear() { setText({}); }
    QSize sizeHint() const override;

    // Shows the cells of view under the pointer, placed by what frame gives at that moment; name,
    // when not empty, comes first; sigma, when not empty, holds the map's conductivity in S/m in
    // the cell order. The line is empty while the pointer is off every mesh.
    void Follow(CParamView& view, std::function<MapFrame()> frame, QString name = {},
                std::vector<double> sigma = {});
    void Follow(CParamView& view, const MapFrame& frame, QString name = {},
                std::vector<double> sigma = {});

    // Keeps the line in the top margin of view, over its mesh square (the main window's mesh,
    // whose margins are black), instead of where its owner lays it out.
    void PlaceInMarginOf(CParamView& view);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void PlaceOverSquare();

    QString m_text;
    CParamView* m_pMarginView = nullptr;
};
