#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

struct Ranked {
    double best;
    Index bestElement;  // counted from 1
};

// The lowest of the first rows(value) elements (linear order) and its first position; a NaN
// never compares lower.
Ranked value_compare(const MatrixXd& value);

Outputs value_compareBody(const Inputs& in, int nargout);

}  // namespace korvane
