#include "map_files/map_image.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace map_files {

namespace {

constexpr int kMargin = 10;
const QRgb kLine = qRgb(200, 200, 200);
const QColor kLabel(220, 220, 220);

// Pixels per cell: about 256 per map, at least 4 per cell.
int cellPixels(int n) {
    return std::max(4, 256 / n);
}

// The pixel font of the scales' labels: 5 x 7 glyphs, one string of five dots ('#' set) per row.
struct Glyph {
    char c;
    std::array<const char*, 7> rows;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kBarHeight = 6;  // in dots, like the gap under the bar and the glyphs' spacing
constexpr int kGap = 2;

constexpr std::array<Glyph, 33> kGlyphs{{
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'b', {"#    ", "#    ", "#### ", "#   #", "#   #", "#   #", "#### "}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'d', {"    #", "    #", " ####", "#   #", "#   #", "#   #", " ####"}},
    {'g', {"     ", " ####", "#   #", "#   #", " ####", "    #", " ### "}},
    {'h', {"#    ", "#    ", "#### ", "#   #", "#   #", "#   #", "#   #"}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "#### ", "#   #", "#   #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "#### ", " #   ", " #   ", " #  #", "  ## "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'w', {"     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # "}},
    {'v', {"     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "}},
}};

// The width of a text in the pixel font, in dots: each glyph and one dot of space after it.
int textWidth(const std::string& text) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + 1) - 1;
}

// Draws text with its top-left corner at topLeft; characters without a glyph stay blank.
void drawText(QPainter& painter, QPoint topLeft, const std::string& text, int dot) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                        [&](const Glyph& g) { return g.c == text[k]; });
        if (glyph == kGlyphs.end()) {
            continue;
        }
        const int left = topLeft.x() + static_cast<int>(k) * (kGlyphWidth + 1) * dot;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (glyph->rows[static_cast<std::size_t>(row)][col] == '#') {
                    painter.fillRect(left + col * dot, topLeft.y() + row * dot, dot, dot, kLabel);
                }
            }
        }
    }
}

// One map with its top-left corner at (left, top): lines every cell pixels, each cell filled
// inside them.
// The map's grey levels run up to epsMax.
void drawMap(QImage& image, int left, int top, const PermittivityMap& map, double epsMax) {
    const int cell = cellPixels(map.n);
    const int side = map.n * cell;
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

std::string scaleLabel(double eps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", eps);
    return text;
}

int scaleHeight(int dot) {
    return (kBarHeight + kGap + kGlyphHeight) * dot;
}

void drawScale(QPainter& painter, QPoint topLeft, int width, double epsMax, int dot, double low,
               ColourMap colours) {
    if (width < 2) {
        return;
    }
    const int barHeight = kBarHeight * dot;
    for (int i = 0; i < width; ++i) {
        painter.fillRect(topLeft.x() + i, topLeft.y(), 1, barHeight,
                         QColor(mapColour(colours, 255 * i / (width - 1))));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(kLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(topLeft.x() - 1, topLeft.y() - 1, width + 1, barHeight + 1);
    painter.restore();

    const int labelTop = topLeft.y() + barHeight + kGap * dot;
    drawText(painter, {topLeft.x(), labelTop}, scaleLabel(low), dot);
    const std::string white = scaleLabel(std::max(epsMax, low));
    drawText(painter, {topLeft.x() + width - textWidth(white) * dot, labelTop}, white, dot);
}

namespace {

// A loss map drawn as a permittivity map one above it, so that 0 is black.
PermittivityMap raisedByOne(const PermittivityMap& loss) {
    PermittivityMap raised = loss;
    for (double& value : raised.cells) {
        value += 1.0;
    }
    return raised;
}

// One map a panel, what black stands for in it, and the label over it (none: no label line).
struct Panel {
    const PermittivityMap* map;
    double low;
    std::string label = {};
};

double largestOf(const PermittivityMap& map) {
    return *std::max_element(map.cells.begin(), map.cells.end());
}

// Rows of panels side by side, each over its own scale, or all over one up to `common`; every
// map of the same mesh.
void writePanels(const std::string& path, const std::vector<std::vector<Panel>>& rows,
                 std::optional<double> common = std::nullopt) {
    constexpr int kDot = 2;
    const int n = rows.front().front().map->n;
    const int side = n * cellPixels(n) + 1;
    const bool labelled = !rows.front().front().label.empty();
    const int labelHeight = labelled ? (kGlyphHeight + kGap) * kDot : 0;
    const int row = kMargin + labelHeight + side + 1 + scaleHeight(kDot);
    const auto columns = static_cast<int>(rows.front().size());
    QImage image((columns + 1) * kMargin + columns * side,
                 kMargin + static_cast<int>(rows.size()) * row + kMargin, QImage::Format_RGB32);
    image.fill(Qt::black);
    const auto eachPanel = [&](const auto& draw) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                draw(kMargin + static_cast<int>(c) * (kMargin + side),
                     kMargin + static_cast<int>(r) * row, rows[r][c]);
            }
        }
    };
    const auto largest = [&](const Panel& panel) { return common.value_or(largestOf(*panel.map)); };
    eachPanel([&](int left, int top, const Panel& panel) {
        const PermittivityMap drawn = panel.low == 0.0 ? raisedByOne(*panel.map) : *panel.map;
        drawMap(image, left, top + labelHeight, drawn,
                panel.low == 0.0 ? largestOf(drawn) : largest(panel));
    });
    QPainter painter(&image);
    eachPanel([&](int left, int top, const Panel& panel) {
        drawText(painter, {left, top}, panel.label, kDot);
        drawScale(painter, {left, top + labelHeight + side + 1 + kMargin}, side, largest(panel),
                  kDot, panel.low);
    });
    painter.end();
    if (!image.save(QString::fromStdString(path), "PNG")) {
        throw std::runtime_error(path + ": cannot be written");
    }
}

}  // namespace

void writeComparisonImage(const std::string& path, const PermittivityMap& object,
                          const PermittivityMap& reconstruction, const PermittivityMap* objectLoss,
                          const PermittivityMap* reconstructionLoss) {
    const PermittivityMap noLoss{object.n, std::vector<double>(object.cells.size(), 0.0)};
    std::vector<std::vector<Panel>> rows{{{&object, 1.0}, {&reconstruction, 1.0}}};
    if (reconstructionLoss != nullptr) {
        rows.push_back(
            {{objectLoss != nullptr ? objectLoss : &noLoss, 0.0}, {reconstructionLoss, 0.0}});
    }
    writePanels(path, rows);
}

void writeMethodsImage(
    const std::string& path, const PermittivityMap& object,
    const std::vector<std::pair<std::string, PermittivityMap>>& reconstructions) {
    constexpr std::size_t kPerRow = 4;
    double common = largestOf(object);
    std::vector<std::vector<Panel>> rows{{{&object, 1.0, "truth"}}};
    for (const auto& [label, map] : reconstructions) {
        common = std::max(common, largestOf(map));
        if (rows.back().size() == kPerRow) {
            rows.emplace_back();
        }
        rows.back().push_back({&map, 1.0, label});
    }
    writePanels(path, rows, common);
}

void writeReconstructionImage(const std::string& path, const PermittivityMap& reconstruction,
                              const PermittivityMap* loss) {
    std::vector<std::vector<Panel>> rows{{{&reconstruction, 1.0}}};
    if (loss != nullptr) {
        rows.push_back({{loss, 0.0}});
    }
    writePanels(path, rows);
}

void writeIndicatorImage(const std::string& path, const PermittivityMap& indicator,
                         const PermittivityMap* object) {
    std::vector<std::vector<Panel>> rows{{}};
    if (object != nullptr) {
        rows.front().push_back({object, 1.0});
    }
    rows.front().push_back({&indicator, 0.0});
    writePanels(path, rows);
}

}  // namespace map_files
