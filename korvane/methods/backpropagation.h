// Two closed-form images of the physical model's measurement, no iteration:
//
// Backpropagation (van den Berg, Broekhoven and Abubakar, "Extended contrast source inversion",
// Inverse Problems 15, 1999, its starting guess): the contrast sources that fit the data best along
// G_S^H, w_v = gamma_v G_S^H f_v with gamma_v = ||G_S^H f_v||^2 / ||G_S G_S^H f_v||^2, their
// total fields E_v = E_inc,v + G w_v, and the contrast that relates them,
//   chi = sum_v w_v conj(E_v) / sum_v |E_v|^2.
//
// The linear sampling method (Colton and Kirsch, "A simple method for solving inverse scattering
// problems in the resonance region", Inverse Problems 12, 1996), qualitative: for every cell
// centre z, the Tikhonov-regularised solution of D g = phi_z, D the M x V measurement and
// phi_z(m) = -(j/4) H0^(2)(k0 |r_m - z|) the field of a point source at z, is small where z lies
// inside the object; the indicator 1 / ||g_z||, divided by its largest value, is near 1 there.
// Several frequencies' indicators combine into one (combinedIndicator).
//
// Both take the values of receivers that did not measure (the scene's mask) as 0, whatever the
// measured field holds there. The sampling equation's unknown g_z weighs whole transmitters, so a
// row of D g = phi_z can be kept only whole: leaving out the rows with an unmeasured value would
// leave none of the laboratory's layouts (every receiver misses the transmitters within 60
// degrees of it). With the zeros, each receiver's row sums the transmitters that it measured:
// the near-field operator of a limited aperture, with every measured value and no invented one.
// Backpropagation's gamma_v fits the measured values only: ||P G_S G_S^H f_v||^2 in its
// denominator, P the mask.
#pragma once

#include <vector>

#include "korvane/methods/contrast_run.h"
#include "korvane/physical_model/physical_model.h"

namespace korvane {

// N x 1 complex contrast eps - 1 from the M x V measured field.
VectorXcd backpropagation(const PhysicalModel& model, const MatrixXcd& measured);

// N x V, its contrast sources w_v = gamma_v G_S^H f_v; in TE (2N) x V.
MatrixXcd backpropagatedSources(const ContrastModel& model, const MatrixXcd& measured);

// N x 1, chi = sum_v w_v conj(E_v) / sum_v |E_v|^2: the contrast that best relates the sources
// w to their total fields E_v = E_inc,v + G w_v, summed over the sources' components (the rows
// of one component after the other's).
VectorXcd contrastOfSources(const MatrixXcd& w, const MatrixXcd& total, Index components = 1);

// N x 1 indicator in (0, 1]. The weight alpha = (kLsmAlpha s_max)^2, s_max the largest singular
// value of the measurement. Raises korvane::Error for a measurement of the wrong shape or zero.
inline constexpr double kLsmAlpha = 1e-2;
VectorXd linearSampling(const PhysicalModel& model, const MatrixXcd& measured);

// The indicators of several frequencies on one mesh as one, in (0, 1]: the serial indicator of
// Guzina, Cakoni and Bellis ("On the multi-frequency obstacle reconstruction via the linear
// sampling method", Inverse Problems 26, 2010), 1 / ||g_z|| over cells and frequencies, with each
// frequency's g_z scaled by the least ||g_z|| of its cells so that no frequency outweighs the
// others by the size of its data: from I_f, frequency f's indicator divided by its largest value,
//   I(z) = (sum_f I_f(z)^-2 / F)^(-1/2),
// divided by its largest value. The combination lies near the least of the I_f, so a cell stays
// low when any frequency puts it away from the object: the high frequencies' sharp outline stays,
// the speckle that each shows elsewhere does not add up. One indicator comes back divided by its
// largest value. Raises korvane::Error for none, indicators of different sizes, or a value that
// is not a finite number above 0.
VectorXd combinedIndicator(const std::vector<VectorXd>& indicators);

}  // namespace korvane
