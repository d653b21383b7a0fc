#include "korvane/frame/array.h"

#include <cmath>
#include <memory>

#include "korvane/frame/frame.h"
#include "korvane/korvane.h"

namespace korvane {

MatrixXcd Array::toComplex() const {
    MatrixXcd z(re.rows(), re.cols());
    z.real() = re;
    if (isComplex()) {
        z.imag() = im;
    } else {
        z.imag().setZero();
    }
    return z;
}

mxArray* newHandle(Array value) {
    return std::make_unique<mxArray>(mxArray{std::move(value)}).release();
}

const Array& valueOf(const mxArray* a) {
    if (a == nullptr) {
        throw Error("korvane: a null array handle was passed where an array is needed");
    }
    return a->value;
}

double rem(double a, double b) {
    return a - b * std::trunc(a / b);
}

RowVectorXd colon(double a, double b) {
    if (!(a <= b)) {
        return RowVectorXd(0);  // b < a, or an end that is not a number
    }
    const double span = std::floor(b - a);
    if (!(span < 0x1.0p31)) {
        throw Error("Maximum variable size exceeded: the range " + std::to_string(a) + ":" +
                    std::to_string(b) + " has too many elements");
    }
    const auto count = static_cast<Index>(span) + 1;
    RowVectorXd r(count);
    for (Index k = 0; k < count; ++k) {
        r(k) = a + static_cast<double>(k);
    }
    return r;
}

double at(const MatrixXd& a, Index i, Index j, const char* name) {
    if (i < 1 || j < 1 || i > a.rows() || j > a.cols()) {
        throw Error("Index exceeds matrix dimensions: " + std::string(name) + "(" +
                    std::to_string(i) + ", " + std::to_string(j) + ") of a " +
                    std::to_string(a.rows()) + " x " + std::to_string(a.cols()) + " array");
    }
    return a(i - 1, j - 1);
}

double at(const MatrixXd& a, Index k, const char* name) {
    if (k < 1 || k > a.size()) {
        throw Error("Index exceeds matrix dimensions: " + std::string(name) + "(" +
                    std::to_string(k) + ") of an array of " + std::to_string(a.size()) +
                    " elements");
    }
    return a.data()[k - 1];
}

}  // namespace korvane

using korvane::Array;

extern "C" {

mxArray* mclCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity complexity) {
    const auto rows = static_cast<korvane::Index>(m);
    const auto cols = static_cast<korvane::Index>(n);
    Array value{korvane::MatrixXd(korvane::MatrixXd::Zero(rows, cols))};
    if (complexity == mxCOMPLEX) {
        value.im = korvane::MatrixXd::Zero(rows, cols);
    }
    return korvane::newHandle(std::move(value));
}

mxArray* mlfScalar(double value) {
    return korvane::newHandle(Array(korvane::MatrixXd(korvane::MatrixXd::Constant(1, 1, value))));
}

double* mclGetPr(const mxArray* a) {
    return const_cast<double*>(korvane::valueOf(a).re.data());
}

double* mclGetPi(const mxArray* a) {
    const Array& v = korvane::valueOf(a);
    return v.im.size() > 0 ? const_cast<double*>(v.im.data()) : nullptr;
}

std::size_t mxGetM(const mxArray* a) {
    return static_cast<std::size_t>(korvane::valueOf(a).rows());
}

std::size_t mxGetN(const mxArray* a) {
    return static_cast<std::size_t>(korvane::valueOf(a).cols());
}

void mxDestroyArray(mxArray* a) {
    std::unique_ptr<mxArray> owned(a);
}

}  // extern "C"
