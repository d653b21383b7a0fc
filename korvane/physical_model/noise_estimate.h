// The noise level of a measurement, estimated from the measurement alone. Whatever the object in
// a domain that lies within a circle of radius a about its centre, its scattered field outside
// that circle is the sum of the outgoing waves H_n^(2)(k rho) e^{j n theta} about the centre, and
// the waves of order |n| well above k a are negligible (Bucci and Franceschetti, "On the degrees
// of freedom of scattered fields", IEEE Trans. Antennas Propag. 37, 1989). Fitting each
// transmitter's measured values by the orders up to k a + kExtraOrders leaves in the residual only
// what no object in the domain can radiate: the noise, with M - (2N + 1) of its M complex degrees
// of freedom.
#pragma once

#include <optional>

#include "korvane/physical_model/measurement.h"

namespace korvane {

// ||noise|| / ||d|| over the values measured at frequency f (the estimate of the noise variance
// per value from the residuals of every transmitter whose receivers outnumber the orders,
// times their count), for a domain of the given side centred at (cx, cy). None when no transmitter
// has more receivers than orders, a receiver lies nearer the centre than kNearestReceiver times
// the domain's circle (where the waves of order k a + kExtraOrders, which |H_n(k rho)| weighs more
// as n nears k rho, may not yet be negligible), or the estimate is
// below kLeastNoiseLevel: what the fit leaves of a field without noise (under 1e-4 for the series
// of two cylinders), which Gauss-Newton then inverts as noise-free, as it does a synthesised
// run's field without noise.
std::optional<double> estimatedNoiseLevel(const Measurement& m, std::size_t f, double side,
                                          double cx, double cy);

// Whether no transmitter at frequency f has more receivers that measured than the outgoing waves
// of a domain of the given side: the noise is there, but the data cannot tell it from a field
// (the laboratory's 49 receivers a transmitter against 61 waves at 12 GHz about 0.15 m).
bool tooFewReceivers(const Measurement& m, std::size_t f, double side);

inline constexpr int kExtraOrders = 3;
inline constexpr double kNearestReceiver = 2;
inline constexpr double kLeastNoiseLevel = 1e-3;  // 60 dB

}  // namespace korvane
