// The picture of a run: the object and the reconstruction side by side, each drawn like a
// result view's mesh (cells in grey levels on black, light grey mesh lines), each over its grey
// scale. The scale is drawn by the workbench's result view too.
#pragma once

#include <QPainter>
#include <QPoint>
#include <string>
#include <utility>
#include <vector>

#include "map_files/colour_map.h"
#include "map_files/map_file.h"

namespace map_files {

// The grey of a cell: (eps - 1) / (epsMax - 1) x 255 truncated, eps taken as 1 below 1, epsMax the
// largest value of the map but at least 1, and 0.0001 in place of epsMax - 1 when that is 0.
int greyLevel(double eps, double epsMax);

// A permittivity as a scale labels it: four significant digits, "1", "2.5", "3.142", "1e+04".
std::string scaleLabel(double eps);

// The height of a grey scale drawn with dots of the given size in pixels.
int scaleHeight(int dot);

// A grey scale for a map whose largest value is epsMax: a bar width pixels wide, with its top-left
// corner at topLeft, black at its left end and white at its right end (the grey of column i is
// 255 i / (width - 1), truncated), in a light grey outline; under its left end the permittivity
// drawn black (1), under its right end the one drawn white (epsMax, at least 1). The labels are
// drawn in a pixel font of dot x dot squares, so that no font is needed and the picture is the
// same on every machine.
// A scale whose black end stands for `low` instead of 1 (the loss's scale starts at 0). With
// another colour map the bar runs through its colours instead of the greys.
void drawScale(QPainter& painter, QPoint topLeft, int width, double epsMax, int dot,
               double low = 1.0, ColourMap colours = ColourMap::grey);

// With loss maps (cell values of at least 0), a second row shows the object's loss and the
// reconstructed loss, each over its own scale from 0, black, to its largest value, white.
// Raises std::runtime_error when the PNG cannot be written.
void writeComparisonImage(const std::string& path, const PermittivityMap& object,
                          const PermittivityMap& reconstruction,
                          const PermittivityMap* objectLoss = nullptr,
                          const PermittivityMap* reconstructionLoss = nullptr);

// The object ("truth") and every labelled reconstruction, four a row, all over one scale up to
// the largest value of them all, each with its label over it. Labels are drawn in the pixel font,
// which has the digits, the lower-case letters of the methods' names, '.', '-' and '+'.
void writeMethodsImage(const std::string& path, const PermittivityMap& object,
                       const std::vector<std::pair<std::string, PermittivityMap>>& reconstructions);

// The reconstruction alone over its scale, and its loss under it when given.
void writeReconstructionImage(const std::string& path, const PermittivityMap& reconstruction,
                              const PermittivityMap* loss = nullptr);

// An indicator map (the linear sampling method's, not a permittivity) over a scale from 0, black,
// to its largest value, white; beside the object on its own scale when given.
void writeIndicatorImage(const std::string& path, const PermittivityMap& indicator,
                         const PermittivityMap* object = nullptr);

}  // namespace map_files
