#include "map_files/colour_map.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace map_files {

namespace {

// Viridis (van der Walt and Smith, public domain, CC0) at ten equal steps from its low end to its
// high end, as its published table gives them; linear in between.
constexpr std::array<QRgb, 10> kViridis{
    0x440154, 0x482878, 0x3e4a89, 0x31688e, 0x26828e,
    0x1f9e89, 0x35b779, 0x6dcd59, 0xb4de2c, 0xfde725,
};

int between(int a, int b, double t) {
    return static_cast<int>(std::lround(a + (b - a) * t));
}

QRgb viridis(int level) {
    const double position = level / 255.0 * (kViridis.size() - 1);
    const std::size_t low = std::min(static_cast<std::size_t>(position), kViridis.size() - 2);
    const double t = position - static_cast<double>(low);
    const QRgb a = kViridis[low];
    const QRgb b = kViridis[low + 1];
    return qRgb(between(qRed(a), qRed(b), t), between(qGreen(a), qGreen(b), t),
                between(qBlue(a), qBlue(b), t));
}

}  // namespace

QRgb mapColour(ColourMap map, int level) {
    level = std::clamp(level, 0, 255);
    return map == ColourMap::viridis ? viridis(level) : qRgb(level, level, level);
}

}  // namespace map_files
