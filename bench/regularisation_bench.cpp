// The tridiagonal reduction behind every L-curve of a wide problem (Born, BIM and DBIM on a
// laboratory file: the Gram matrix of 3,528 real rows at each iteration), by size: the blocked
// reduction on the threads (BM_TridiagonalReduction) beside Eigen's unblocked one on one thread
// (BM_EigenTridiagonalization), and the Gram matrix itself over the threads
// (BM_LowerGramOnThreads, of as many rows by 4,096 columns, the cells of a 64 x 64 mesh).
#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>

#include "korvane/regularisation/gram_on_threads.h"
#include "korvane/regularisation/tridiagonal_reduction.h"

namespace korvane {
namespace {

constexpr Index kColumns = 4096;

MatrixXd gramOfRandomRows(Index n) {
    const MatrixXd b = MatrixXd::Random(n, kColumns);
    return lowerGramOnThreads(b);
}

void BM_TridiagonalReduction(benchmark::State& state) {
    const MatrixXd g = gramOfRandomRows(state.range(0));
    for (auto _ : state) {
        const TridiagonalReduction r(g);
        benchmark::DoNotOptimize(r.diagonal().data());
    }
}
BENCHMARK(BM_TridiagonalReduction)->Arg(1000)->Arg(3528)->Unit(benchmark::kSecond);

void BM_EigenTridiagonalization(benchmark::State& state) {
    const MatrixXd g = gramOfRandomRows(state.range(0));
    for (auto _ : state) {
        const Eigen::Tridiagonalization<MatrixXd> r(g);
        benchmark::DoNotOptimize(r.diagonal().data());
    }
}
BENCHMARK(BM_EigenTridiagonalization)->Arg(1000)->Arg(3528)->Unit(benchmark::kSecond);

void BM_LowerGramOnThreads(benchmark::State& state) {
    const MatrixXd b = MatrixXd::Random(state.range(0), kColumns);
    for (auto _ : state) {
        const MatrixXd g = lowerGramOnThreads(b);
        benchmark::DoNotOptimize(g.data());
    }
}
BENCHMARK(BM_LowerGramOnThreads)->Arg(3528)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace korvane
