// Where the cells of a map lie in the scene: a square domain of side `side` centred at (cx, cy),
// x growing to the right and y upwards, lengths in `unit` ("wavelengths", or "m" for a
// measurement). Cell (x, y), column x from the left and row y from the top, counted from 0, of an
// n x n map has its centre at cx + (2x + 1 - n) side / 2n, cy + (n - 1 - 2y) side / 2n, as the
// solver places it.
#pragma once

#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

struct MapFrame {
    double side = 1.0;
    double cx = 0.0;
    double cy = 0.0;
    QString unit = QStringLiteral("wavelengths");

    QPointF CellCentre(int n, QPoint cell) const;
    // The decimals of a centre in the read-out: those of three significant digits of half a cell
    // of an n x n map, "-0.125" of a 4 x 4 map one wavelength wide.
    int Decimals(int n) const;
};

// Axes along the left and bottom edges of a map's square (in the widget's pixels), in the
// margins around it: ticks of x and y in the frame's unit, and the titles "x (unit)" and
// "y (unit)", in light grey for the black of the mesh views.
void DrawMapAxes(QPainter& painter, const QRectF& square, const MapFrame& frame);
