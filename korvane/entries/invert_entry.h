// korvane/entries/ holds the library's public run entries over the runs, korvaneInvert
// (invert_entry.cpp) and korvaneInvertMeasurement (measurement_entry).
//
// What the library's run entries (korvaneInvert, korvaneInvertMeasurement) share: the method codes
// of the public settings as the solver's choices.
#pragma once

#include <optional>

#include "korvane/runs/reconstruct.h"

namespace korvane {

// The method of a KORVANE_METHOD_* code: DBIM is Gauss-Newton. Raises korvane::Error for a code
// that is not known.
Method methodOf(int method);

// The regularization of a KORVANE_REGULARIZATION_* code. Raises korvane::Error for a code that is
// not known.
Regularization regularizationOf(int regularization);

// The regularization that a method code imposes whatever the settings ask: Tikhonov for DBIM;
// none for the others.
std::optional<Regularization> imposedRegularization(int method);

// The polarisation of a KORVANE_POLARISATION_* code. Raises korvane::Error for a code that is not
// known.
Polarisation polarisationOf(int polarisation);

}  // namespace korvane
