// The 2-norm, apart from the handle layer: its singular value decomposition is the costliest
// code of the array layer to compile, and the handle layer changes with the public header.
#include "korvane/frame/array.h"

namespace korvane {

double norm2(const MatrixXcd& a) {
    if (a.size() == 0) {
        return 0.0;
    }
    if (a.rows() == 1 || a.cols() == 1) {
        return a.norm();
    }
    return Eigen::JacobiSVD<MatrixXcd>(a).singularValues()(0);
}

}  // namespace korvane
