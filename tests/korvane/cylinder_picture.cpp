// Draws the cylinder check as an SVG picture: the analytic series and the physical model's
// scattered field, real and imaginary parts, along the receivers' circle under the incidence from
// angle 0. Usage: cylinder_picture OUT.svg [EPS RADIUS CELLS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "cylinder_series.h"

namespace korvane::cylinder {
namespace {

constexpr double kWidth = 720, kHeight = 360;
constexpr double kLeft = 60, kRight = 700, kTop = 30, kBottom = 310;
constexpr Index kReceivers = 180;

std::string number(double value, const char* format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The plot's x for receiver m of M (0 to 360 degrees) and y for a value within +-limit.
double xOf(Index m, Index receivers) {
    return kLeft + (kRight - kLeft) * static_cast<double>(m) / static_cast<double>(receivers);
}

double yOf(double value, double limit) {
    return (kTop + kBottom) / 2 - value / limit * (kBottom - kTop) / 2;
}

template <class Part>
std::string polyline(const Eigen::VectorXcd& field, double limit, Part part, const char* colour,
                     bool dashed) {
    std::string points;
    for (Index m = 0; m < field.size(); ++m) {
        points += number(xOf(m, field.size())) + "," + number(yOf(part(field(m)), limit)) + " ";
    }
    return std::string("<polyline fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"1.5\"" +
           (dashed ? " stroke-dasharray=\"5,4\"" : "") + " points=\"" + points + "\"/>\n";
}

std::string legend(int row, const char* colour, bool dashed, const char* text) {
    const std::string y = number(40 + 16 * row, "%.0f");
    return std::string("<line x1=\"510\" y1=\"") + y + "\" x2=\"540\" y2=\"" + y + "\" stroke=\"" +
           colour + "\" stroke-width=\"2\"" + (dashed ? " stroke-dasharray=\"5,4\"" : "") +
           "/>\n<text x=\"546\" y=\"" + number(44 + 16 * row, "%.0f") + "\">" + text + "</text>\n";
}

std::string picture(const Cylinder& c, Index cells) {
    const PhysicalModel model(makePhysicalScene(cylinderSettings(1, kReceivers), cells));
    const Eigen::VectorXcd series = seriesAtReceivers(model.scene(), c).col(0);
    const Eigen::VectorXcd field = model.field(cylinderMap(model.scene(), c)).col(0);
    const double limit = 1.1 * series.cwiseAbs().maxCoeff();
    const auto re = [](cdouble z) { return z.real(); };
    const auto im = [](cdouble z) { return z.imag(); };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(kWidth, "%.0f") + "\" height=\"" + number(kHeight, "%.0f") +
                      "\" font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg +=
        "<text x=\"360\" y=\"18\" text-anchor=\"middle\">Scattered field on the receivers' "
        "circle (radius 3): cylinder eps " +
        number(c.eps.real(), "%g") + ", radius " + number(c.radius, "%g") + ", " +
        std::to_string(cells) + " x " + std::to_string(cells) + " cells, incidence 0</text>\n";
    svg +=
        "<line x1=\"60\" y1=\"170\" x2=\"700\" y2=\"170\" stroke=\"#888\"/>\n"
        "<rect x=\"60\" y=\"30\" width=\"640\" height=\"280\" fill=\"none\" stroke=\"black\"/>\n";
    for (int degrees = 0; degrees <= 360; degrees += 45) {
        svg += "<text x=\"" + number(kLeft + (kRight - kLeft) * degrees / 360.0, "%.0f") +
               "\" y=\"326\" text-anchor=\"middle\">" + std::to_string(degrees) + "</text>\n";
    }
    svg += "<text x=\"380\" y=\"348\" text-anchor=\"middle\">receiver angle (degrees)</text>\n";
    for (const double value : {-limit, 0.0, limit}) {
        svg += "<text x=\"56\" y=\"" + number(yOf(value, limit) + 4) + "\" text-anchor=\"end\">" +
               number(value, "%.2f") + "</text>\n";
    }
    svg += polyline(series, limit, re, "#1f4e9c", false);
    svg += polyline(series, limit, im, "#b33a1b", false);
    svg += polyline(field, limit, re, "#7fb2ff", true);
    svg += polyline(field, limit, im, "#ff9a7a", true);
    svg += legend(0, "#1f4e9c", false, "series, real part");
    svg += legend(1, "#b33a1b", false, "series, imaginary part");
    svg += legend(2, "#7fb2ff", true, "model, real part");
    svg += legend(3, "#ff9a7a", true, "model, imaginary part");
    svg += "<text x=\"68\" y=\"46\">relative L2 difference " +
           number(100 * (field - series).norm() / series.norm(), "%.2f") + " %</text>\n</svg>\n";
    return svg;
}

}  // namespace
}  // namespace korvane::cylinder

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::cerr << "usage: cylinder_picture OUT.svg [EPS RADIUS CELLS]\n";
        return 2;
    }
    const korvane::cylinder::Cylinder c{argc == 5 ? std::atof(argv[2]) : 2.5,
                                        argc == 5 ? std::atof(argv[3]) : 0.4, 0.0, 0.0};
    const korvane::Index cells = argc == 5 ? std::atol(argv[4]) : 32;
    std::ofstream out(argv[1]);
    out << korvane::cylinder::picture(c, cells);
    if (!out) {
        std::cerr << "cylinder_picture: cannot write " << argv[1] << "\n";
        return 1;
    }
}
