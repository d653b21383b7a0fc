/*
 * Checks the settings of a measurement scene and lays out its geometry. makePhysicalScene
 * validates first, then derives the wavenumber and cell size, places the cell centres and
 * receivers, and finally evaluates the plane waves at those centres. The small helpers above it
 * word the errors and space the angles of both incidences and receivers, so the two share one
 * convention.
 */
#include "korvane/model/physical_scene.h"

#include <cmath>
#include <numbers>
#include <string>

namespace korvane {

namespace {

using std::numbers::pi;

std::string text(double value) {
    std::string s = std::to_string(value);
    // Drops trailing zeros and then a bare point: 0.250000 becomes 0.25, and 100.000000 becomes
    // 100, because the point stops the removal before it reaches the integer's own zeros.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

void requirePositive(double value, const char* name) {
    // The finiteness test is what catches NaN, for which value <= 0.0 is false.
    if (!std::isfinite(value) || value <= 0.0) {
        throw Error(std::string("the ") + name + " must be a positive number, not " + text(value));
    }
}

void requireAtLeastOne(Index value, const char* name) {
    if (value < 1) {
        throw Error(std::string("the number of ") + name + " must be at least 1, not " +
                    std::to_string(value));
    }
}

// Angle (k - 1) 2 pi / count for k = 1 .. count.
VectorXd evenAngles(Index count) {
    VectorXd angles(count);
    for (Index k = 0; k < count; ++k) {
        // Stops one step short of the full turn, so the first direction is not repeated: a count
        // of 4 gives 0, pi/2, pi and 3 pi/2.
        angles(k) = static_cast<double>(k) * 2.0 * pi / static_cast<double>(count);
    }
    return angles;
}

}  // namespace

void checkSettings(const PhysicalSettings& settings) {
    requirePositive(settings.wavelength, "wavelength");
    requirePositive(settings.side, "domain side");
    requirePositive(settings.radius, "receivers' radius");
    // Half the diagonal, the distance from the centre to a corner. For a side of 0.25 it is about
    // 0.177; a radius equal to it is refused too, since a receiver could then sit on a corner.
    // Both lengths are already known to be finite and positive here.
    const double corner = settings.side / std::sqrt(2.0);
    if (settings.radius <= corner) {
        throw Error("the receivers' radius " + text(settings.radius) +
                    " must lie outside the domain: more than side / sqrt(2) = " + text(corner));
    }
    if (!std::isfinite(settings.upper) || settings.upper <= 1.0) {
        throw Error("the upper bound of the permittivity must be a number above 1, not " +
                    text(settings.upper));
    }
    requireAtLeastOne(settings.incidences, "incidences");
    requireAtLeastOne(settings.receivers, "receivers");
}

PhysicalScene makePhysicalScene(const PhysicalSettings& settings, Index n) {
    checkSettings(settings);
    if (n < 1) {
        throw Error("the mesh must have at least 1 x 1 cells, not " + std::to_string(n));
    }
    PhysicalScene s;
    s.settings = settings;
    s.n = n;
    s.k0 = 2.0 * pi / settings.wavelength;
    s.d = settings.side / static_cast<double>(n);
    s.a = s.d / std::sqrt(pi);

    // Centres at ((2j - 1 - n) / 2n) side and ((n + 1 - 2i) / 2n) side: y grows upwards.
    s.xn.resize(s.cells());
    s.yn.resize(s.cells());
    for (Index i = 1; i <= n; ++i) {
        for (Index j = 1; j <= n; ++j) {
            // Cells run along a row before going down, counted from 0: for n = 4, row 2 and column
            // 3 give cell 6.
            const Index cell = (i - 1) * n + (j - 1);
            // The numerators stay integers until the cast, so opposite cells get exactly opposite
            // coordinates. For n = 4 and side 1, x runs -0.375, -0.125, 0.125, 0.375 from left to
            // right, and y starts at 0.375 in the top row.
            s.xn(cell) =
                static_cast<double>(2 * j - 1 - n) / static_cast<double>(2 * n) * settings.side;
            s.yn(cell) =
                static_cast<double>(n + 1 - 2 * i) / static_cast<double>(2 * n) * settings.side;
        }
    }

    s.angles = evenAngles(settings.incidences);
    const VectorXd receiverAngles = evenAngles(settings.receivers);
    s.xr = settings.radius * receiverAngles.array().cos();
    s.yr = settings.radius * receiverAngles.array().sin();

    s.incident.resize(s.cells(), settings.incidences);
    for (Index v = 0; v < settings.incidences; ++v) {
        const double c = std::cos(s.angles(v));
        const double sn = std::sin(s.angles(v));
        for (Index cell = 0; cell < s.cells(); ++cell) {
            // Unit amplitude everywhere, with phase zero at the origin.
            s.incident(cell, v) = std::polar(1.0, -s.k0 * (s.xn(cell) * c + s.yn(cell) * sn));
        }
    }
    return s;
}

}  // namespace korvane
