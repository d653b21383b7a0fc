// Measurement noise: complex white Gaussian noise at a given signal-to-noise ratio, drawn from
// the library's uniform numbers, so that a seeded run draws the same noise everywhere.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// Inputs:
//   field  M by V complex field
//   snrDb  signal-to-noise ratio in dB: the noise power per element is the mean |field|^2
//          divided by 10^(snrDb/10)
// Outputs:
//   M by V, field plus the noise; each element draws two uniform numbers, column-major, and
//   Box-Muller turns them into the real and the imaginary part (each of half the noise power)
// Raises korvane::Error for a non-finite snrDb.
MatrixXcd addNoise(const MatrixXcd& field, double snrDb);

}  // namespace korvane
