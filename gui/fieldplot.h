// The measured field of one transmitter at one frequency against the field that the
// reconstruction models at the same receivers, by receiver number: the amplitude in the upper
// panel, the phase in degrees in the lower one; the measured curve in blue with square marks, the
// modelled one in red with small marks.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <complex>
#include <utility>
#include <vector>

class CFieldPlot : public QWidget {
    Q_OBJECT

  public:
    static constexpr QColor kMeasuredColour{0, 0, 255};
    static constexpr QColor kModelledColour{220, 0, 0};
    // The side of a measured point's square, in pixels; a modelled point's is 3.
    static constexpr int kMarkSide = 7;

    struct Point {
        int receiver;  // counted from 1
        std::complex<double> measured, modelled;
    };

    explicit CFieldPlot(QWidget* parent = nullptr);

    // The points to draw, for receivers numbered 1 to receivers; those missing did not measure.
    void SetPoints(std::vector<Point> points, int receivers);
    const std::vector<Point>& GetPoints() const { return m_points; }

    // Where the panels draw, in the widget's pixels: the axes are their left and bottom edges.
    QRect AmplitudeArea() const;
    QRect PhaseArea() const;
    // Where a receiver and a value fall in a panel of the current points.
    QPoint AmplitudePosition(int receiver, double amplitude) const;
    QPoint PhasePosition(int receiver, double degrees) const;

    QSize sizeHint() const override { return {520, 360}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::pair<double, double> AmplitudeRange() const;
    int XOf(const QRect& area, int receiver) const;
    void DrawAxes(QPainter& painter, const QRect& area, const QString& title, double low,
                  double high) const;
    void DrawCurve(QPainter& painter, bool measured) const;
    void DrawLegend(QPainter& painter) const;

    std::vector<Point> m_points;
    int m_nReceivers = 1;
};
