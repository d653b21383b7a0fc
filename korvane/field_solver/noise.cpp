#include "korvane/field_solver/noise.h"

#include <cmath>
#include <numbers>

#include "korvane/korvane.h"
#include "korvane/platform/random.h"

namespace korvane {

namespace {

// Box-Muller: two uniform numbers on (0, 1) give two independent standard normal numbers.
std::complex<double> standardNormalPair() {
    const double u1 = uniform();
    const double u2 = uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double phi = 2.0 * std::numbers::pi * u2;
    return {r * std::cos(phi), r * std::sin(phi)};
}

}  // namespace

MatrixXcd addNoise(const MatrixXcd& field, double snrDb) {
    if (!std::isfinite(snrDb)) {
        throw Error("noise: the signal-to-noise ratio must be a finite number of dB");
    }
    const double signalPower = field.cwiseAbs2().mean();
    const double noisePower = signalPower / std::pow(10.0, snrDb / 10.0);
    // Real and imaginary parts each carry half of the power.
    const double sigma = std::sqrt(noisePower / 2.0);
    MatrixXcd noisy = field;
    for (Index k = 0; k < noisy.size(); ++k) {
        noisy.data()[k] += sigma * standardNormalPair();
    }
    return noisy;
}

}  // namespace korvane
