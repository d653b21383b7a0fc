/*
 * Fits each transmitter's measured values with outgoing waves about the domain's centre and takes
 * what the fit leaves over as noise. Both public functions get the number of waves from the same
 * helper, so they agree on which transmitters have receivers to spare.
 */
#include "korvane/physical_model/noise_estimate.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace korvane {

namespace {

// H_n^(2)(x) = J_n(x) - j Y_n(x), H_-n = (-1)^n H_n.
cdouble outgoingWave(int n, double x) {
    const int order = std::abs(n);
    const cdouble h{::jn(order, x), -::yn(order, x)};
    // The sign flips for odd negative orders only: n = -3 gives -H_3, n = -2 gives H_2.
    return n < 0 && order % 2 != 0 ? -h : h;
}

// N = ceil(k a) + kExtraOrders, a the radius of the domain's circle.
int outgoingOrders(const Measurement& m, std::size_t f, double side) {
    // Half the square's diagonal is a = side / sqrt(2). At 12 GHz and 0.15 m, k a is about 26.7,
    // so 27 + 3 = 30 orders and 61 waves.
    const double k = 2 * std::numbers::pi / wavelengthAt(m.frequencies[f]);
    return static_cast<int>(std::ceil(k * side / std::numbers::sqrt2)) + kExtraOrders;
}

}  // namespace

bool tooFewReceivers(const Measurement& m, std::size_t f, double side) {
    const Index waves = 2 * outgoingOrders(m, f, side) + 1;
    // Equality counts as too few, since as many waves as values leave no residual to estimate
    // from.
    return (m.measured[f].cast<Index>().colwise().sum().array() <= waves).all();
}

std::optional<double> estimatedNoiseLevel(const Measurement& m, std::size_t f, double side,
                                          double cx, double cy) {
    const double k = 2 * std::numbers::pi / wavelengthAt(m.frequencies[f]);
    const double radius = side / std::numbers::sqrt2;
    const VectorXd rho = ((m.xr.array() - cx).square() + (m.yr.array() - cy).square()).sqrt();
    const MaskXb& measured = m.measured[f];
    const int orders = outgoingOrders(m, f, side);
    const Index waves = 2 * orders + 1;
    double residual = 0, freedom = 0, signal = 0;
    Index values = 0;
    for (Index v = 0; v < measured.cols(); ++v) {
        std::vector<Index> receivers;
        for (Index r = 0; r < measured.rows(); ++r) {
            if (measured(r, v)) {
                // One measured receiver that is too near ends the whole estimate, not just its
                // transmitter's part.
                if (!(rho(r) >= kNearestReceiver * radius)) {
                    return std::nullopt;
                }
                receivers.push_back(r);
            }
        }
        const auto count = static_cast<Index>(receivers.size());
        const VectorXcd d = m.fields[f](receivers, v);
        // Counted before the skip below, so signal and values cover transmitters that are not
        // fitted as well.
        signal += d.squaredNorm();
        values += count;
        if (count <= waves) {
            continue;
        }
        MatrixXcd basis(count, waves);
        for (Index i = 0; i < count; ++i) {
            const Index r = receivers[static_cast<std::size_t>(i)];
            const double theta = std::atan2(m.yr(r) - cy, m.xr(r) - cx);
            for (int n = -orders; n <= orders; ++n) {
                basis(i, n + orders) = outgoingWave(n, k * rho(r)) * std::polar(1.0, n * theta);
            }
        }
        const Eigen::ColPivHouseholderQR<MatrixXcd> qr(basis);
        residual += (basis * qr.solve(d) - d).squaredNorm();
        // The rank, not the number of waves, is what the fit uses up when columns are numerically
        // dependent.
        freedom += static_cast<double>(count - qr.rank());
    }
    if (freedom == 0 || !(signal > 0)) {
        return std::nullopt;
    }
    // A residual of 2 over 8 degrees of freedom is a variance of 0.25; over 100 values that is 25,
    // and against a signal of 2500 the level is sqrt(0.01) = 0.1.
    const double level = std::sqrt(residual / freedom * static_cast<double>(values) / signal);
    return level >= kLeastNoiseLevel ? std::optional<double>(level) : std::nullopt;
}

}  // namespace korvane
