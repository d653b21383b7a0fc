// What a caller sees of and does to a running inversion: the per-generation observer, a stop
// between two generations, and noise on the measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "fixtures.h"
#include "korvane/routines/ovrin.h"

namespace korvane::test {
namespace {

// A processor clock that never advances, so that no run writes the progress file.
double frozenClock() {
    return 0;
}

// Fixture whose run() collects the reports and the log. GoogleTest builds a new one for each test,
// but two runs within one test append to the same reports_ and log_.
class RunControl : public Started {
  protected:
    // A seeded run of the 3 x 3 block map that records every report.
    RowVectorXd run(double nIter, DriverOptions options = {}) {
        // Reseeding on each call makes runs repeatable, which is what lets the tests compare a
        // stopped run with a shorter one by exact equality.
        korvaneSetSeed(11);
        options.cputime = frozenClock;
        options.log = &log_;
        // The caller's observer is taken out before the field is overwritten. Reading
        // options.onGeneration inside the wrapper instead would find the wrapper itself.
        auto observer = options.onGeneration;
        options.onGeneration = [this, observer](const GenerationReport& r) {
            // Recorded before the caller's observer runs, so the generation in which that observer
            // asks for a stop is counted too.
            reports_.push_back(r);
            if (observer) {
                observer(r);
            }
        };
        return ovrin(3, 0.25, blockMap(3), nIter, 25, options);
    }

    // Grows across runs of one test; a test that counts the reports of its second run has to clear
    // it first.
    std::vector<GenerationReport> reports_;
    std::ostringstream log_;
};

TEST_F(RunControl, TheObserverSeesEveryGenerationInOrderWithABestSoFarThatNeverRises) {
    run(40);
    // nIter = 40 gives generations 1 to 39: a run makes nIter - 1 generations.
    ASSERT_EQ(reports_.size(), 39u);
    double bestSoFar = INFINITY;
    for (std::size_t k = 0; k < reports_.size(); ++k) {
        EXPECT_EQ(reports_[k].generation, static_cast<int>(k) + 1);
        // The running minimum is rebuilt from the reported values without any arithmetic, so the
        // comparison below can be exact.
        bestSoFar = std::min(bestSoFar, reports_[k].best);
        EXPECT_EQ(reports_[k].bestSoFar, bestSoFar);
    }
}

TEST_F(RunControl, ARequestedStopEndsTheRunAfterItsGenerationWithTheBestMapSoFar) {
    // A run with nIter = 4 makes generations 1 to 3 from the same seed, so its map is what a stop
    // in generation 3 must return.
    const RowVectorXd threeGenerations = run(4);
    reports_.clear();
    const RowVectorXd stopped = run(40, {.onGeneration = [](const GenerationReport& r) {
                                        if (r.generation == 3) {
                                            korvaneRequestStop();
                                        }
                                    }});
    EXPECT_EQ(reports_.size(), 3u);
    EXPECT_EQ(stopped, threeGenerations);
    EXPECT_NE(log_.str().rfind("i = 4\n"), std::string::npos) << log_.str();
}

TEST_F(RunControl, TheCallersStopFlagEndsTheRunTheSameWay) {
    const RowVectorXd twoGenerations = run(3);
    reports_.clear();
    std::atomic<bool> stop{false};
    // The flag is assigned at every report: false after generation 1, true after generation 2. The
    // reference run(3) makes exactly those two generations.
    const RowVectorXd stopped =
        run(40, {.onGeneration = [&stop](const GenerationReport& r) { stop = r.generation == 2; },
                 .stop = &stop});
    EXPECT_EQ(reports_.size(), 2u);
    EXPECT_EQ(stopped, twoGenerations);
}

TEST_F(RunControl, AStopLeftOverFromBeforeTheRunIsDropped) {
    korvaneRequestStop();
    run(10);
    EXPECT_EQ(reports_.size(), 9u);
}

TEST_F(RunControl, AStopRequestedInTheLastGenerationDoesNotReachTheNextRun) {
    // With nIter = 3 the last generation is number 2, so this request arrives when no later
    // generation is left to be skipped.
    run(3, {.onGeneration = [](const GenerationReport& r) {
            if (r.generation == 2) {
                korvaneRequestStop();
            }
        }});
    reports_.clear();
    run(10);
    EXPECT_EQ(reports_.size(), 9u);
}

TEST_F(RunControl, InitializingTheLibraryClearsAStopRequest) {
    korvaneRequestStop();
    korvaneInitialize();
    run(10);
    EXPECT_EQ(reports_.size(), 9u);
}

TEST_F(RunControl, NoiseDrawsTwoNumbersPerReceiverAndIncidenceBeforeThePopulation) {
    std::optional<InjectedStream> stream(std::in_place, std::vector<double>{0.9, 0.5, 0.2, 0.7});
    std::ostringstream log;
    ovrin(3, 0.25, blockMap(3), 2, 25, {.cputime = frozenClock, .log = &log, .snrDb = 20.0});
    // 25 receivers x 5 incidences x 2, then the 180 draws of the run without noise.
    EXPECT_EQ(stream->draws(), 250u + 180u);
}

TEST_F(RunControl, NoiseChangesTheRunOnlyWhenItIsAskedFor) {
    const RowVectorXd clean = run(6);
    // Repeating the run without noise gives the same map, so the difference expected next can only
    // come from snrDb.
    EXPECT_EQ(run(6), clean);
    EXPECT_NE(run(6, {.snrDb = 10.0}), clean);
}

// A processor clock two seconds further on at every reading: a progress write every generation.
double racingClock() {
    // The static value is shared by all runs and never reset: the readings go 2, 4, 6 and on
    // through the next run.
    static double now = 0;
    return now += 2;
}

TEST_F(RunControl, ARunOutsideTheWorkbenchLeavesTheProgressFileAlone) {
    const PrivateRuntime runtime("korvane-run-control");
    std::ostringstream log;
    ovrin(3, 0.25, blockMap(3), 5, 25,
          {.cputime = racingClock, .log = &log, .writeProgress = false});
    EXPECT_FALSE(std::filesystem::exists(progressFilePath()));
    ovrin(3, 0.25, blockMap(3), 5, 25, {.cputime = racingClock, .log = &log});
    EXPECT_TRUE(std::filesystem::exists(progressFilePath()));
}

}  // namespace
}  // namespace korvane::test
