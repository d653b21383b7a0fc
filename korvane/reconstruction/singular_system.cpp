#include "korvane/reconstruction/singular_system.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// The eigenpairs of a Hermitian Gram matrix (its lower triangle), largest first, above the
// negligible ones.
template <typename Matrix>
std::pair<Matrix, VectorXd> dominantEigenpairs(const Matrix& gram) {
    const Eigen::SelfAdjointEigenSolver<Matrix> eigen(gram);
    const VectorXd& ascending = eigen.eigenvalues();
    const double largest = ascending.size() > 0 ? std::max(ascending.maxCoeff(), 0.0) : 0.0;
    const double floor = kNegligible * kNegligible * largest;
    Index kept = 0;
    while (kept < ascending.size() && ascending(ascending.size() - 1 - kept) > floor) {
        ++kept;
    }
    return {eigen.eigenvectors().rightCols(kept).rowwise().reverse(),
            ascending.tail(kept).reverse()};
}

// B B^H, its lower triangle only.
template <typename Matrix>
Matrix lowerGram(const Matrix& b) {
    Matrix gram = Matrix::Zero(b.rows(), b.rows());
    gram.template selfadjointView<Eigen::Lower>().rankUpdate(b);
    return gram;
}

template <typename Matrix>
SingularSystem<Matrix> singularSystemOf(const Matrix& a) {
    SingularSystem<Matrix> system;
    if (a.rows() <= a.cols()) {
        auto [vectors, values] = dominantEigenpairs<Matrix>(lowerGram<Matrix>(a));
        system.s = values.cwiseSqrt();
        system.u = std::move(vectors);
        system.v = a.adjoint() * system.u * system.s.cwiseInverse().asDiagonal();
    } else {
        auto [vectors, values] = dominantEigenpairs<Matrix>(lowerGram<Matrix>(a.adjoint()));
        system.s = values.cwiseSqrt();
        system.v = std::move(vectors);
        system.u = a * system.v * system.s.cwiseInverse().asDiagonal();
    }
    return system;
}

// ||x_alpha|| = || s_i / (s_i^2 + alpha) |beta_i| ||
double solutionNorm(const Spectrum& spectrum, double alpha) {
    const VectorXd filter = spectrum.s.array() / (spectrum.s.array().square() + alpha);
    return (filter.array() * spectrum.coefficients.array()).matrix().norm();
}

void requireSpectrum(const Spectrum& spectrum) {
    if (spectrum.s.size() == 0) {
        throw Error("the linear problem has no singular value above zero");
    }
}

}  // namespace

SingularSystem<MatrixXd> singularSystem(const MatrixXd& a) {
    return singularSystemOf<MatrixXd>(a);
}

SingularSystem<MatrixXcd> singularSystem(const MatrixXcd& a) {
    return singularSystemOf<MatrixXcd>(a);
}

double tikhonovResidual(const Spectrum& spectrum, double alpha) {
    // alpha / (s_i^2 + alpha) of each coefficient stays in the residual.
    const VectorXd kept = alpha / (spectrum.s.array().square() + alpha);
    return std::sqrt((kept.array() * spectrum.coefficients.array()).matrix().squaredNorm() +
                     spectrum.outside * spectrum.outside);
}

double lCurveWeight(const Spectrum& spectrum) {
    requireSpectrum(spectrum);
    // The curve sampled evenly in tau = log alpha; its curvature by central differences,
    //   kappa = (x' y'' - x'' y') / (x'^2 + y'^2)^(3/2),  x = log rho, y = log eta,
    // is positive where it turns from falling steeply to running flat: the corner.
    constexpr int kSamples = 400;
    const double first = std::log(std::pow(kNegligible * spectrum.s(0), 2));
    const double last = std::log(spectrum.s(0) * spectrum.s(0));
    const double h = (last - first) / (kSamples - 1);
    VectorXd x(kSamples), y(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double alpha = std::exp(first + i * h);
        x(i) = std::log(tikhonovResidual(spectrum, alpha));
        y(i) = std::log(solutionNorm(spectrum, alpha));
    }
    double best = first, bestKappa = -std::numeric_limits<double>::infinity();
    for (int i = 1; i + 1 < kSamples; ++i) {
        const double dx = (x(i + 1) - x(i - 1)) / (2 * h), dy = (y(i + 1) - y(i - 1)) / (2 * h);
        const double ddx = (x(i + 1) - 2 * x(i) + x(i - 1)) / (h * h);
        const double ddy = (y(i + 1) - 2 * y(i) + y(i - 1)) / (h * h);
        const double speed = dx * dx + dy * dy;
        const double kappa = speed > 0 ? (dx * ddy - ddx * dy) / std::pow(speed, 1.5) : 0.0;
        if (kappa > bestKappa) {
            bestKappa = kappa;
            best = first + i * h;
        }
    }
    return std::exp(best);
}

}  // namespace korvane
