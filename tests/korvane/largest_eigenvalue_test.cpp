#include "korvane/specified_model/largest_eigenvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace korvane::test {
namespace {

const cdouble i1(0.0, 1.0);

// U diag(d) U^H with U the unitary 5-point Fourier matrix.
SmallHermitian withEigenvalues(const Eigen::VectorXd& d) {
    const Index n = d.size();
    MatrixXcd u(n, n);
    for (Index j = 0; j < n; ++j) {
        for (Index k = 0; k < n; ++k) {
            const double angle =
                2.0 * std::numbers::pi * static_cast<double>(j * k) / static_cast<double>(n);
            u(j, k) = std::polar(1.0 / std::sqrt(static_cast<double>(n)), angle);
        }
    }
    return u * d.cast<cdouble>().asDiagonal() * u.adjoint();
}

SmallHermitian rankOne(const Eigen::VectorXcd& u) {
    return u * u.adjoint();
}

TEST(LargestEigenvalue, MatchesClosedForms) {
    struct Case {
        const char* name;
        SmallHermitian h;
        double expected;
    };
    SmallHermitian twoByTwo(2, 2);
    twoByTwo << 2.0, 1.0 + i1, 1.0 - i1, 3.0;  // (a + d)/2 + sqrt(((a - d)/2)^2 + |c|^2) = 4
    Eigen::VectorXcd u(5);
    u << 1.0, i1, 2.0, -1.0 + i1, 0.0;
    const Case cases[] = {
        {"one by one", SmallHermitian::Constant(1, 1, 7.0), 7.0},
        {"diagonal", Eigen::Vector3d(1.0, 5.0, 3.0).cast<cdouble>().asDiagonal().toDenseMatrix(),
         5.0},
        {"two by two", twoByTwo, 4.0},
        {"rank one", rankOne(u), 8.0},  // |u|^2
        {"spread", withEigenvalues((Eigen::VectorXd(5) << 0.5, 9.0, 2.0, 1.0, 0.0).finished()),
         9.0},
        {"double top", withEigenvalues((Eigen::VectorXd(5) << 7.0, 2.0, 7.0, 1.0, 0.0).finished()),
         7.0},
        {"all equal", SmallHermitian::Identity(5, 5) * 3.0, 3.0},
        {"tiny", twoByTwo * 1e-200, 4e-200},
        {"huge", twoByTwo * 1e200, 4e200},
        {"zero", SmallHermitian::Zero(5, 5), 0.0},
        {"empty", SmallHermitian(0, 0), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(largestEigenvalue(c.h), c.expected, 1e-14 * c.expected) << c.name;
    }
}

TEST(LargestEigenvalue, ANaNGivesNaN) {
    SmallHermitian h = SmallHermitian::Identity(3, 3);
    h(1, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(largestEigenvalue(h)));
}

// lambda_max(A^H A) = sigma_max(A)^2, the latter by Jacobi's SVD of A itself.
TEST(LargestEigenvalue, IsTheSquaredLargestSingularValueOfRandomResiduals) {
    std::mt19937 engine(7);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 300; ++trial) {
        MatrixXcd a = MatrixXcd::NullaryExpr(
            25, 5, [&](Index, Index) { return cdouble(normal(engine), normal(engine)); });
        switch (trial % 3) {
            case 1:  // rank deficient
                a.col(3) = a.col(1) * cdouble(0.5, -2.0);
                break;
            case 2:  // columns of wildly different sizes
                a.col(0) *= 1e6;
                a.col(4) *= 1e-6;
                break;
            default:
                break;
        }
        const double sigma = Eigen::JacobiSVD<MatrixXcd>(a).singularValues()(0);
        const double expected = sigma * sigma;
        EXPECT_NEAR(largestEigenvalue(a.adjoint() * a), expected, 1e-13 * expected) << trial;
    }
}

}  // namespace
}  // namespace korvane::test
