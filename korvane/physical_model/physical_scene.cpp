/*
 * Turns settings or an explicit layout into the scene the physical model works on: cell centres,
 * receivers and the incident field of each transmitter in each cell. The settings route checks the
 * settings, places transmitters and receivers evenly on circles, and then passes through the same
 * layout route that measured geometries can use. That route checks the layout before it computes
 * anything, then fills the mesh and lastly the incident fields, which need the cell centres. Input
 * that fails a check raises an Error naming the offending quantity.
 */
#include "korvane/physical_model/physical_scene.h"

#include "korvane/field_solver/green_function.h"
#include "korvane/platform/thread_pool.h"

#include <cmath>
#include <numbers>
#include <string>

namespace korvane {

namespace {

using std::numbers::pi;

std::string text(double value) {
    std::string s = std::to_string(value);
    // std::to_string writes six decimals, so 0.25 arrives as 0.250000 and leaves as 0.25. For
    // 4.000000 the erase stops at the point, which is then dropped, giving 4; the zeros of 100 are
    // kept for the same reason.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

void requirePositive(double value, const char* name) {
    // The finiteness test is needed for NaN, which would pass value <= 0 as false.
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
        // The angle 2 pi is not reached, so no direction occurs twice: a count of 4 gives 0, pi/2,
        // pi and 3 pi/2.
        angles(k) = static_cast<double>(k) * 2.0 * pi / static_cast<double>(count);
    }
    return angles;
}

// A point lies outside the domain when it is beyond its edge in x or in y.
bool outsideTheDomain(const SceneLayout& layout, double x, double y) {
    const double half = layout.side / 2.0;
    // A point on the edge counts as inside: with side 2 at the origin, (1, 0) is refused and (1.1,
    // 0) accepted. One coordinate beyond the edge is enough.
    return std::abs(x - layout.cx) > half || std::abs(y - layout.cy) > half;
}

void requireOutside(const SceneLayout& layout, double x, double y, const std::string& what) {
    // Tested before the position, since an infinite coordinate would count as outside the domain.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        throw Error(what + " lies at a point that is not finite");
    }
    if (!outsideTheDomain(layout, x, y)) {
        throw Error(what + " at (" + text(x) + ", " + text(y) +
                    ") lies inside the domain; it must lie outside it");
    }
}

void checkLayout(const SceneLayout& layout) {
    // Side and centre come first because the position checks below measure from them.
    requirePositive(layout.side, "domain side");
    if (!std::isfinite(layout.cx) || !std::isfinite(layout.cy)) {
        throw Error("the domain's centre must be a finite point");
    }
    if (layout.transmitters.empty()) {
        throw Error("the scene has no transmitter");
    }
    if (layout.xr.size() == 0 || layout.xr.size() != layout.yr.size()) {
        throw Error("the scene has no receiver");
    }
    for (std::size_t t = 0; t < layout.transmitters.size(); ++t) {
        const Transmitter& tx = layout.transmitters[t];
        if (!std::isfinite(tx.angle)) {
            throw Error("transmitter " + std::to_string(t + 1) +
                        " has an angle that is not finite");
        }
        // A plane wave needs only its finite angle; its x and y are not looked at. Messages number
        // transmitters and receivers from 1.
        if (tx.kind == Source::lineSource) {
            requireOutside(layout, tx.x, tx.y, "line source " + std::to_string(t + 1));
        }
    }
    for (Index m = 0; m < layout.xr.size(); ++m) {
        requireOutside(layout, layout.xr(m), layout.yr(m), "receiver " + std::to_string(m + 1));
    }
    const auto v = static_cast<Index>(layout.transmitters.size());
    // An empty mask is accepted and means that every receiver measured every transmitter.
    if (layout.measured.size() != 0 &&
        (layout.measured.rows() != layout.xr.size() || layout.measured.cols() != v)) {
        throw Error("the mask of measured receivers must be " + std::to_string(layout.xr.size()) +
                    " x " + std::to_string(v));
    }
}

}  // namespace

double wavelengthAt(double frequency) {
    return kSpeedOfLight / frequency;
}

cdouble lossyPermittivity(double real, double sigma, double frequency) {
    // Conductivity 0.01 S/m at 1 GHz gives 0.01 / 0.0556, about 0.18, so a cell with real part 3
    // becomes 3 - 0.18j. The loss falls as the frequency rises.
    return {real, -sigma / (2.0 * pi * frequency * kVacuumPermittivity)};
}

void checkSettings(const PhysicalSettings& settings) {
    requirePositive(settings.wavelength, "wavelength");
    requirePositive(settings.side, "domain side");
    requirePositive(settings.radius, "receivers' radius");
    // Half the diagonal, the distance of the domain's corners from its centre: a larger circle
    // clears the square at every angle. Side 0.25 gives about 0.177, and a radius equal to it is
    // refused.
    const double corner = settings.side / std::sqrt(2.0);
    if (settings.radius <= corner) {
        throw Error("the receivers' radius " + text(settings.radius) +
                    " must lie outside the domain: more than side / sqrt(2) = " + text(corner));
    }
    if (settings.sourceRadius) {
        requirePositive(*settings.sourceRadius, "sources' radius");
        if (*settings.sourceRadius <= corner) {
            throw Error("the sources' radius " + text(*settings.sourceRadius) +
                        " must lie outside the domain: more than side / sqrt(2) = " + text(corner));
        }
    }
    if (!std::isfinite(settings.upper) || settings.upper <= 1.0) {
        throw Error("the upper bound of the permittivity must be a number above 1, not " +
                    text(settings.upper));
    }
    requireAtLeastOne(settings.incidences, "incidences");
    requireAtLeastOne(settings.receivers, "receivers");
}

SceneLayout layoutOf(const PhysicalSettings& settings) {
    SceneLayout layout;
    layout.side = settings.side;
    const VectorXd angles = evenAngles(settings.incidences);
    for (const double phi : angles) {
        // The same angle puts the two kinds on opposite sides: at phi = 0 a line source sits on
        // the positive x side, while a plane wave travels towards positive x and so arrives from
        // the negative side.
        if (settings.sourceRadius) {
            const double r = *settings.sourceRadius;
            layout.transmitters.push_back(
                {Source::lineSource, phi, r * std::cos(phi), r * std::sin(phi)});
        } else {
            layout.transmitters.push_back({Source::planeWave, phi});
        }
    }
    const VectorXd receiverAngles = evenAngles(settings.receivers);
    layout.xr = settings.radius * receiverAngles.array().cos();
    layout.yr = settings.radius * receiverAngles.array().sin();
    return layout;
}

PhysicalScene makePhysicalScene(const PhysicalSettings& settings, Index n) {
    checkSettings(settings);
    PhysicalScene s = makePhysicalScene(layoutOf(settings), settings.wavelength, settings.upper, n);
    // The layout overload knows neither circle radius and leaves those settings at their defaults;
    // this restores the caller's values.
    s.settings = settings;
    return s;
}

cdouble incidentField(const Transmitter& t, double k0, double x, double y) {
    if (t.kind == Source::planeWave) {
        // The modulus is 1 everywhere and the phase is zero at the coordinate origin, even when
        // the domain is centred elsewhere. For angle 0, a quarter wavelength along x gives -j.
        return std::polar(1.0, -k0 * (x * std::cos(t.angle) + y * std::sin(t.angle)));
    }
    // The Hankel function is singular at the source itself. Cell centres stay clear of that point
    // because checkLayout() refuses line sources inside the domain or on its edge.
    return -(j / 4.0) * hankel2(0, k0 * std::hypot(x - t.x, y - t.y));
}

PhysicalScene makePhysicalScene(const SceneLayout& layout, double wavelength, double upper,
                                Index n) {
    checkLayout(layout);
    requirePositive(wavelength, "wavelength");
    if (n < 1) {
        throw Error("the mesh must have at least 1 x 1 cells, not " + std::to_string(n));
    }
    PhysicalScene s;
    s.settings.wavelength = wavelength;
    s.settings.side = layout.side;
    s.settings.upper = upper;
    s.settings.incidences = static_cast<Index>(layout.transmitters.size());
    s.settings.receivers = layout.xr.size();
    s.layout = layout;
    // Set before the arrays are sized, since cells() is n * n.
    s.n = n;
    s.k0 = 2.0 * pi / wavelength;
    s.d = layout.side / static_cast<double>(n);
    s.a = s.d / std::sqrt(pi);

    // Centres at ((2j - 1 - n) / 2n) side and ((n + 1 - 2i) / 2n) side from the domain's centre:
    // y grows upwards.
    s.xn.resize(s.cells());
    s.yn.resize(s.cells());
    for (Index i = 1; i <= n; ++i) {
        for (Index j = 1; j <= n; ++j) {
            const Index cell = (i - 1) * n + (j - 1);
            // The numerator is signed and turned into a double before the division, which would
            // otherwise truncate to 0. With n = 2, side 1 and centre 0, cell 0 lies at (-0.25,
            // 0.25), the top left, and cell 3 at (0.25, -0.25).
            s.xn(cell) = layout.cx + static_cast<double>(2 * j - 1 - n) /
                                         static_cast<double>(2 * n) * layout.side;
            s.yn(cell) = layout.cy + static_cast<double>(n + 1 - 2 * i) /
                                         static_cast<double>(2 * n) * layout.side;
        }
    }

    const Index v = static_cast<Index>(layout.transmitters.size());
    // transmitters() returns the size of this vector, so it needs an entry for plane waves and
    // line sources alike.
    s.angles.resize(v);
    s.xr = layout.xr;
    s.yr = layout.yr;
    s.incident.resize(s.cells(), v);
    for (Index t = 0; t < v; ++t) {
        s.angles(t) = layout.transmitters[static_cast<std::size_t>(t)].angle;
    }
    // A line source's field takes a Hankel function per cell: the transmitters go round the cores.
    parallelFor(v, [&](Index t) {
        // Each task fills its own column of the matrix sized above and only reads the shared
        // centres, so the tasks need no lock.
        const Transmitter& transmitter = layout.transmitters[static_cast<std::size_t>(t)];
        for (Index cell = 0; cell < s.cells(); ++cell) {
            s.incident(cell, t) = incidentField(transmitter, s.k0, s.xn(cell), s.yn(cell));
        }
    });
    return s;
}

}  // namespace korvane
