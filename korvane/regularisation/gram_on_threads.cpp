#include "korvane/regularisation/gram_on_threads.h"

#include <algorithm>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

constexpr Index kGramBlock = 64;  // columns of the Gram matrix made at a time

}  // namespace

void addLowerGram(MatrixXd& gram, const MatrixXd& c, double weight) {
    const Index n = gram.rows();
    const Index blocks = (n + kGramBlock - 1) / kGramBlock;
    parallelForInTurn(blocks, [&](Index block) {
        const Index first = block * kGramBlock, width = std::min(kGramBlock, n - first);
        gram.block(first, first, n - first, width).noalias() +=
            weight * (c.bottomRows(n - first) * c.middleRows(first, width).transpose());
    });
}

MatrixXd lowerGramOnThreads(const MatrixXd& c) {
    MatrixXd gram = MatrixXd::Zero(c.rows(), c.rows());
    addLowerGram(gram, c, 1);
    return gram;
}

}  // namespace korvane
