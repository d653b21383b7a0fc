// BiCGSTAB with several right-hand sides against a direct solve, its zero columns and its
// failure to converge; the batched solve on the run's threads.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "korvane/field_solver/krylov.h"
#include "korvane/platform/thread_pool.h"

namespace korvane {
namespace {

// A non-symmetric complex matrix close to the identity, as the scattering equation's is.
MatrixXcd system(Index n) {
    MatrixXcd a = MatrixXcd::Identity(n, n);
    for (Index p = 0; p < n; ++p) {
        for (Index q = 0; q < n; ++q) {
            a(p, q) += cdouble(0.3 / (1.0 + static_cast<double>((p + 2 * q) % 7)),
                               0.2 * static_cast<double>((3 * p + q) % 5) / 5.0) /
                       static_cast<double>(n) * 4.0;
        }
    }
    return a;
}

LinearOperator productWith(const MatrixXcd& a) {
    return [&a](const MatrixXcd& x, MatrixXcd& ax) { ax = a * x; };
}

TEST(Bicgstab, SolvesEveryColumnToTheToleranceAndLeavesZeroColumnsZero) {
    const MatrixXcd a = system(40);
    MatrixXcd b = MatrixXcd::Random(40, 4);
    b.col(2).setZero();
    MatrixXcd x;
    const KrylovReport report = bicgstab(productWith(a), b, x);
    EXPECT_GT(report.iterations, 0);
    EXPECT_LE(report.residual, 1e-10);
    for (Index k = 0; k < 4; ++k) {
        const double scale = k == 2 ? 1.0 : b.col(k).norm();
        EXPECT_LE((a * x.col(k) - b.col(k)).norm(), 1e-10 * scale) << "column " << k;
    }
    EXPECT_EQ(x.col(2), Eigen::VectorXcd::Zero(40));
}

TEST(Bicgstab, KeepsAStartThatSolvesTheSystem) {
    const MatrixXcd a = system(20);
    const MatrixXcd x0 = MatrixXcd::Random(20, 2);
    const MatrixXcd b = a * x0;
    MatrixXcd x = x0;
    const KrylovReport report = bicgstab(productWith(a), b, x);
    EXPECT_TRUE(x.allFinite());
    EXPECT_LE(report.residual, 1e-10);
    EXPECT_LE((x - x0).norm(), 1e-10 * x0.norm());
}

TEST(Bicgstab, RaisesWhenTheIterationsRunOut) {
    const MatrixXcd a = system(40);
    MatrixXcd x;
    try {
        bicgstab(productWith(a), MatrixXcd::Ones(40, 2), x, {1e-10, 1});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "BiCGSTAB did not reach a relative residual of 1e-10 in 1 iterations (", 0),
                  0u)
            << e.what();
    }
}

// Twelve batches on a run of three threads: at most three threads solve them, every column to the
// tolerance, and the bits are those of one thread.
TEST(BicgstabInBatches, SolvesOnTheRunsThreadsWithTheSameBitsAsOne) {
    const MatrixXcd a = system(30);
    const MatrixXcd b = MatrixXcd::Random(30, 24);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    const LinearOperator recording = [&](const MatrixXcd& x, MatrixXcd& ax) {
        {
            const std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        ax = a * x;
    };
    setThreadCount(1);
    MatrixXcd alone;
    bicgstabInBatches(recording, b, alone, 2);
    seen.clear();
    setThreadCount(3);
    MatrixXcd threaded;
    const KrylovReport report = bicgstabInBatches(recording, b, threaded, 2);
    setThreadCount(0);
    EXPECT_LE(seen.size(), 3u);
    EXPECT_LE(report.residual, 1e-8);
    EXPECT_LE((a * threaded - b).norm(), 1e-7 * b.norm());
    EXPECT_EQ(threaded, alone);
}

}  // namespace
}  // namespace korvane
