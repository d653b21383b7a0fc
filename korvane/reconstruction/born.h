// The Born approximation and the Born iterative method on the physical model.
//
// Born: the total field in the domain taken as the incident one, the data are linear in the
// contrast, f_v = G_S diag(E_inc,v) chi, and chi is their Tikhonov-regularised least-squares
// solution, the weight at the corner of the L-curve (tikhonov_problem.h). A lossless run solves
// for a real chi from the real and imaginary parts of the data together, within the bounds
// (bounded_tikhonov.h): held there in the solution rather than cut back into them after it, the
// background does not keep the unbounded solution's ripple, and BIM's error on a disc of 2 fell
// from 7.3 to 2.4 % (noise-free) and from 7.6 to 4.6 % (30 dB). A lossy run cuts its complex
// solution back into the bounds (born.cpp says why).
//
// Born iterative (Wang and Chew, "An iterative solution of the two-dimensional electromagnetic
// inverse scattering problem", Int. J. Imaging Syst. Technol. 1, 1989): the same linear problem
// again and again, each time with the total fields E_v of the last contrast in place of E_inc,v,
// until an iteration lowers the data misfit by less than kBornTolerance of it, the misfit is down
// to the noise (1.1 times a known noise level: the discrepancy principle, which at 30 dB ended the
// disc's run after 6 iterations instead of 9 or 10, at the same error) or the iterations run out;
// the map of the lowest misfit is the result. Its first iteration is Born, or, from a
// start, takes the start's total fields.
#pragma once

#include "korvane/reconstruction/contrast_run.h"

namespace korvane {

// Raises korvane::Error as checkContrastRun does.
ContrastResult born(const PhysicalModel& model, const MatrixXcd& measured,
                    const ContrastOptions& options);
ContrastResult bornIterative(const PhysicalModel& model, const MatrixXcd& measured,
                             const ContrastOptions& options);

inline constexpr double kBornTolerance = 1e-3;

}  // namespace korvane
