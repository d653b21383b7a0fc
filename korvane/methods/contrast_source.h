// Contrast source inversion (van den Berg and Kleinman, "A contrast source inversion method",
// Inverse Problems 13, 1997) and its multiplicatively regularised form (van den Berg, van
// Broekhoven and Abubakar, "Extended contrast source inversion", Inverse Problems 15, 1999;
// Abubakar, van den Berg and Mallorqui, IEEE Trans. Microwave Theory Tech. 50, 2002).
//
// The unknowns are the contrast sources w_v and the contrast chi, and the cost is
//   F = eta_S sum_v ||rho_v||^2 + eta_D sum_v ||r_v||^2,
//   rho_v = f_v - G_S w_v (data), r_v = chi E_inc,v - w_v + chi G w_v (object),
//   eta_S = 1 / sum_v ||f_v||^2,  eta_D = 1 / sum_v ||chi E_inc,v||^2.
// Each iteration takes one Polak-Ribiere conjugate-gradient step of every source at the last
// contrast, with the step that minimises F along it, then updates the contrast:
//  - CSI: chi = sum_v w_v conj(E_v) / sum_v |E_v|^2, the minimiser of the object error;
//  - MR-CSI: one preconditioned conjugate-gradient step of (F_S + F_D(chi)) F_R(chi), with the
//    weighted total-variation factor
//      F_R(chi) = (1/N) sum_cells (|grad chi|^2 + delta^2) / (|grad chi_last|^2 + delta^2),
//      delta^2 = F_D(w, chi_last) / d^2 (d the cells' side),
//    which is 1 at the last contrast, so that the sources' step is that of CSI, along its exact
//    minimiser (the root of a cubic).
// Both start from backpropagation (backpropagation.h), or from the sources of the options' start,
// and keep the contrast within the bounds. In TE (ContrastModel) the sources and fields hold both
// in-plane components of every cell, and the contrast's updates sum over the two.
//
// TM and TE data of one target invert together as one contrast with the sources of each
// polarisation p, each one's data and object errors relative to its own norms:
//   F = sum_p (eta_S,p sum_v ||rho_p,v||^2 + eta_D,p sum_v ||r_p,v||^2),
// each polarisation's sources stepping as above along their own Polak-Ribiere direction, and the
// contrast updates summing over the polarisations with their weights eta_D,p: CSI's
//   chi = sum_p eta_D,p sum_v w_p,v conj(E_p,v) / sum_p eta_D,p sum_v |E_p,v|^2,
// and MR-CSI's step of (F_S + F_D(chi)) F_R(chi) on the shared chi, its delta^2 from the
// polarisations' mean object error. A polarisation's fields and data all scaled by one factor
// change nothing. The misfit reported is the root mean square of the polarisations' relative
// ones.
#pragma once

#include <vector>

#include "korvane/methods/contrast_run.h"

namespace korvane {

enum class ContrastUpdate { closedForm, multiplicative };

// One polarisation's measurement (M x V) and the model that explains it.
struct PolarisationData {
    ContrastModel model;
    MatrixXcd measured;
};

// What the sources' gradient is projected on before each step (subspace_optimisation.h); empty:
// every source may move freely.
using SourceProjector = std::function<MatrixXcd(const MatrixXcd&)>;

// The iterations from the sources `start` ((components N) x V), with the contrast of those
// sources.
ContrastResult contrastSourceIterations(const ContrastModel& model, const MatrixXcd& measured,
                                        const ContrastOptions& options, MatrixXcd start,
                                        ContrastUpdate update, const SourceProjector& project = {});
// The same on the data of several polarisations of one contrast, from one start a polarisation;
// project acts on each one's gradient. Raises korvane::Error as checkContrastRun does on each, for
// no data, a start of another count, or models of different meshes.
ContrastResult contrastSourceIterations(const std::vector<PolarisationData>& data,
                                        const ContrastOptions& options,
                                        std::vector<MatrixXcd> start, ContrastUpdate update,
                                        const SourceProjector& project = {});

// Raise korvane::Error as checkContrastRun does.
ContrastResult contrastSourceInversion(const ContrastModel& model, const MatrixXcd& measured,
                                       const ContrastOptions& options);
ContrastResult multiplicativeContrastSourceInversion(const ContrastModel& model,
                                                     const MatrixXcd& measured,
                                                     const ContrastOptions& options);
// On several polarisations' data together, each from its own backpropagation (or the sources of
// the options' start); raise korvane::Error as contrastSourceIterations does.
ContrastResult contrastSourceInversion(const std::vector<PolarisationData>& data,
                                       const ContrastOptions& options);
ContrastResult multiplicativeContrastSourceInversion(const std::vector<PolarisationData>& data,
                                                     const ContrastOptions& options);

// The real roots of c3 x^3 + c2 x^2 + c1 x + c0 with c3 != 0, by Cardano's formula.
std::vector<double> realCubicRoots(double c3, double c2, double c1, double c0);

}  // namespace korvane
