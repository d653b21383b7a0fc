// The colours that a map's levels are drawn in: grey, from black to white, or viridis, from dark
// purple through blue and green to yellow, whose lightness rises evenly so that equal steps of
// the value look like equal steps of colour, also to a reader with deficient colour vision.
#pragma once

#include <QRgb>

namespace map_files {

enum class ColourMap { grey, viridis };

// The colour of level 0 (the scale's low end) to 255 (its high end); levels outside are clamped.
QRgb mapColour(ColourMap map, int level);

}  // namespace map_files
