// Gram matrices of many columns over the threads, in blocks of columns fixed by the matrix's size
// alone, so that each block goes through the same arithmetic whichever thread takes it and the
// result is the same on any number of threads.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// gram += weight c c^T, its lower triangle only.
void addLowerGram(MatrixXd& gram, const MatrixXd& c, double weight);

// c c^T, its lower triangle only.
MatrixXd lowerGramOnThreads(const MatrixXd& c);

}  // namespace korvane
