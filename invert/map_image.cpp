#include "invert/map_image.h"

#include <QImage>
#include <algorithm>
#include <stdexcept>

namespace invert {

namespace {

constexpr int kMargin = 10;
const QRgb kLine = qRgb(200, 200, 200);

// Pixels per cell: about 256 per map, at least 4 per cell.
int cellPixels(int n) {
    return std::max(4, 256 / n);
}

// One map with its top-left corner at (left, top): lines every cell pixels, each cell filled
// inside them.
void drawMap(QImage& image, int left, int top, const PermittivityMap& map) {
    const int cell = cellPixels(map.n);
    const int side = map.n * cell;
    const double epsMax = *std::max_element(map.cells.begin(), map.cells.end());
    for (int p = 0; p <= side; p += cell) {
        for (int q = 0; q <= side; ++q) {
            image.setPixel(left + p, top + q, kLine);
            image.setPixel(left + q, top + p, kLine);
        }
    }
    for (int y = 0; y < map.n; ++y) {
        for (int x = 0; x < map.n; ++x) {
            const int g = greyLevel(map.at(x, y), epsMax);
            for (int py = 1; py < cell; ++py) {
                for (int px = 1; px < cell; ++px) {
                    image.setPixel(left + x * cell + px, top + y * cell + py, qRgb(g, g, g));
                }
            }
        }
    }
}

}  // namespace

int greyLevel(double eps, double epsMax) {
    double span = std::max(epsMax, 1.0) - 1.0;
    if (span == 0) {
        span = 0.0001;
    }
    const double excess = eps - 1.0 > 0 ? eps - 1.0 : 0.0;
    return static_cast<int>(excess / span * 255);
}

void writeComparisonImage(const std::string& path, const PermittivityMap& object,
                          const PermittivityMap& reconstruction) {
    const int side = object.n * cellPixels(object.n) + 1;
    QImage image(3 * kMargin + 2 * side, 2 * kMargin + side, QImage::Format_RGB32);
    image.fill(Qt::black);
    drawMap(image, kMargin, kMargin, object);
    drawMap(image, 2 * kMargin + side, kMargin, reconstruction);
    if (!image.save(QString::fromStdString(path), "PNG")) {
        throw std::runtime_error(path + ": cannot be written");
    }
}

}  // namespace invert
