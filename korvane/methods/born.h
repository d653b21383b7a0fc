// The Born approximation and the Born iterative method on the physical model.
//
// Born: the total field in the domain taken as the incident one, the data are linear in the
// contrast, f_v = G_S diag(E_inc,v) chi, and chi is their Tikhonov-regularised least-squares
// solution, the weight at the corner of the L-curve (tikhonov_problem.h). A lossless run solves
// for a real chi from the real and imaginary parts of the data together, within the bounds
// (bounded_tikhonov.h): held there in the solution rather than cut back into them after it, the
// background does not keep the unbounded solution's ripple, and BIM's error on a disc of 2 fell
// from 7.3 to 2.4 % (noise-free) and from 7.6 to 4.6 % (30 dB). A lossy run cuts its complex
// solution back into the bounds (born.cpp says why). A problem with fewer real data than unknowns
// (a laboratory file from 64 x 64 cells on) is solved from its rows, in the data's space, without
// any N x N matrix.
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

#include "korvane/methods/contrast_run.h"
#include "korvane/regularisation/tikhonov_problem.h"

namespace korvane {

// Raises korvane::Error as checkContrastRun does.
ContrastResult born(const PhysicalModel& model, const MatrixXcd& measured,
                    const ContrastOptions& options);
ContrastResult bornIterative(const PhysicalModel& model, const MatrixXcd& measured,
                             const ContrastOptions& options);

inline constexpr double kBornTolerance = 1e-3;

// The normal equations of an iteration's real problem when every receiver measured every
// transmitter. With A's rows G_S(m, :) .* E_v^T and b = f,
//   H = A^H A = (G_S^H G_S) .* (conj(E) E^T),   g = A^H b = sum_v conj(E_v) .* (G_S^H f_v),
// a product of N x V by V x N in place of one of the real problem's 2 M V rows with themselves;
// lossless (chi real, A_r = [Re A; Im A]): A_r^T A_r = Re H, A_r^T b_r = Re g; lossy
// (x = [Re chi; Im chi], A_r = [Re A, -Im A; Im A, Re A]): A_r^T A_r = [Re H, -Im H; Im H, Re H],
// A_r^T b_r = [Re g; Im g].
class BornNormalEquations {
  public:
    explicit BornNormalEquations(const MatrixXcd& gs);  // G_S^H G_S, once for a run

    // fields: E, N x V; measured: f, M x V.
    NormalEquations operator()(const MatrixXcd& fields, const MatrixXcd& measured,
                               bool lossy) const;

  private:
    static constexpr Index kColumnBlock = 64;  // columns of H made at a time

    MatrixXcd gs_, kernelGram_;
};

}  // namespace korvane
