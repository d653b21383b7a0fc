// The history CSV: one row per generation of the search or per iteration of the other methods.
#include "invert/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace invert {
namespace {

class History : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove(path_); }

    std::string written() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    const std::string path_ = (std::filesystem::temp_directory_path() /
                               ("korvane-history-" + std::to_string(::getpid()) + ".csv"))
                                  .string();
};

TEST_F(History, OfTheSearchHasOneRowPerGeneration) {
    writeHistoryFile(path_, 42, std::vector<korvane::GenerationReport>{{1, 8.5, 8.5}, {2, 9, 8.5}});
    EXPECT_EQ(written(), "# seed=42\ngeneration,best,best_so_far\n1,8.5,8.5\n2,9,8.5\n");
}

TEST_F(History, OfGaussNewtonHasOneRowPerIteration) {
    writeHistoryFile(path_, 18446744073709551615u,
                     std::vector<korvane::IterationReport>{{1, 0.5, 2, 0.125, 1.25},
                                                           {2, 0.1, 1.5, 0.0625, 0.1}});
    EXPECT_EQ(written(),
              "# seed=18446744073709551615\niteration,misfit,penalty,lambda,objective\n"
              "1,0.5,2,0.125,1.25\n2,0.10000000000000001,1.5,0.0625,0.10000000000000001\n");
}

TEST_F(History, WithTheErrorsHasThemAfterEachReport) {
    writeHistoryFile(
        path_, 7,
        std::vector<korvane::IterationReport>{{1, 0.5, 2, 0.125, 1.25}, {2, 0.25, 1, 0.125, 0.375}},
        {{0.5, 0.25, 0.125}, {0.25, NAN, 0.0625}});
    EXPECT_EQ(written(),
              "# seed=7\niteration,misfit,penalty,lambda,objective,error,position_error,"
              "shape_error\n1,0.5,2,0.125,1.25,0.5,0.25,0.125\n2,0.25,1,0.125,0.375,0.25,nan,"
              "0.0625\n");
}

TEST_F(History, WithErrorsForOtherIterationsIsAnError) {
    EXPECT_THROW(
        writeHistoryFile(path_, 1, std::vector<korvane::IterationReport>{{1, 0.5, 2, 0.125, 1.25}},
                         {{0.5, 0.25, 0.125}, {0.25, 0.5, 0.0625}}),
        std::invalid_argument);
}

TEST_F(History, ThatCannotBeWrittenIsAnError) {
    EXPECT_THROW(
        writeHistoryFile("/nonexistent/history.csv", 1, std::vector<korvane::IterationReport>{}),
        std::runtime_error);
}

}  // namespace
}  // namespace invert
