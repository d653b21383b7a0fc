// The scene of the physical model at one frequency: a square domain of side `side` centred at
// (cx, cy), cut into n x n square cells; V transmitters, each a plane wave
//   E_inc = exp(-j k0 (x cos phi + y sin phi))
// or a line source at r_t,
//   E_inc = -(j/4) H0^(2)(k0 |r - r_t|);
// M receivers at given points, and for each transmitter the receivers that measured. Lengths are
// in one unit throughout, that of the wavelength (metres when the scene has a frequency).
//
// The usual scene (PhysicalSettings) has the domain at the origin, V transmitters at
// phi_v = (v - 1) 2 pi / V (plane waves, or line sources on a circle at those angles) and M
// receivers on a circle of radius `radius` at (m - 1) 2 pi / M, every one measuring every
// transmitter.
#pragma once

#include <optional>
#include <vector>

#include "korvane/frame/array.h"

namespace korvane {

// The speed of light in vacuum (m/s) and the vacuum permittivity (F/m).
inline constexpr double kSpeedOfLight = 299792458.0;
inline constexpr double kVacuumPermittivity = 8.8541878128e-12;

// The wavelength c / f in metres of a frequency in Hz.
double wavelengthAt(double frequency);

// eps = eps' - j sigma / (2 pi f eps0): the complex relative permittivity under exp(j omega t) of
// a cell of relative permittivity eps' and conductivity sigma (S/m) at the frequency f (Hz).
cdouble lossyPermittivity(double real, double sigma, double frequency);

enum class Source { planeWave, lineSource };

struct Transmitter {
    Source kind = Source::planeWave;
    double angle = 0;     // a plane wave's direction of travel; a line source's polar angle
    double x = 0, y = 0;  // a line source's position
};

using MaskXb = Eigen::Array<bool, Eigen::Dynamic, Eigen::Dynamic>;

// Where everything is, in the unit of the wavelength.
struct SceneLayout {
    double side = 1;
    double cx = 0, cy = 0;  // the domain's centre
    std::vector<Transmitter> transmitters;
    VectorXd xr, yr;  // M receivers
    MaskXb measured;  // M x V: receiver m measured transmitter v; empty: every one
};

struct PhysicalSettings {
    double wavelength = 0.25;
    double side = 0.25;    // the domain's side
    double radius = 0.75;  // of the receivers' circle; more than side / sqrt(2), outside the domain
    Index incidences = 16;  // V
    Index receivers = 32;   // M
    double upper = 4.0;     // the largest relative permittivity an inversion may give a cell
    // Line sources on a circle of this radius at the incidence angles, outside the domain; none:
    // plane waves.
    std::optional<double> sourceRadius = std::nullopt;
};

// Raises korvane::Error with a clear message for a wavelength, side or radius that is not a
// positive number, a radius that does not lie outside the domain, an upper bound that is not a
// number above 1, or fewer than one incidence or receiver.
void checkSettings(const PhysicalSettings& settings);

// The usual scene's layout.
SceneLayout layoutOf(const PhysicalSettings& settings);

struct PhysicalScene {
    PhysicalSettings settings;  // wavelength, the bound; the rest describes the usual scene only
    SceneLayout layout;
    Index n;             // cells per side
    double k0;           // 2 pi / wavelength
    double d;            // the cells' side, side / n
    double a;            // the radius of the disc of a cell's area, d / sqrt(pi)
    VectorXd xn, yn;     // N cell centres, cell (i - 1) n + j in row i from the top, column j
    VectorXd angles;     // V transmitters' angles
    VectorXd xr, yr;     // M receivers
    MatrixXcd incident;  // N x V, E_inc at the cell centres

    Index cells() const { return n * n; }
    Index receivers() const { return xr.size(); }
    Index transmitters() const { return angles.size(); }
};

// Raises korvane::Error as checkSettings does, and for n < 1.
PhysicalScene makePhysicalScene(const PhysicalSettings& settings, Index n);

// Any layout at one wavelength. Raises korvane::Error for a wavelength or side that is not a
// positive number, a centre that is not finite, no transmitter or receiver, a receiver or line
// source inside the domain or not finite, a mask of another shape, or n < 1.
PhysicalScene makePhysicalScene(const SceneLayout& layout, double wavelength, double upper,
                                Index n);

// E_inc of the transmitter at (x, y), for a wavenumber k0.
cdouble incidentField(const Transmitter& t, double k0, double x, double y);

}  // namespace korvane
