// The picture of a run: the object and the reconstruction side by side, each drawn like a
// result view's mesh (cells in grey levels on black, light grey mesh lines).
#pragma once

#include <string>

#include "invert/map_file.h"

namespace invert {

// The grey of a cell: (eps - 1) / (epsMax - 1) x 255 truncated, eps taken as 1 below 1, epsMax the
// largest value of the map but at least 1, and 0.0001 in place of epsMax - 1 when that is 0.
int greyLevel(double eps, double epsMax);

// Raises std::runtime_error when the PNG cannot be written.
void writeComparisonImage(const std::string& path, const PermittivityMap& object,
                          const PermittivityMap& reconstruction);

}  // namespace invert
