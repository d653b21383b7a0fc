#include "korvane/platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {
namespace {

using Loop = void (*)(std::ptrdiff_t, const LoopBody&, int);

struct LoopCase {
    const char* name;
    Loop loop;
    std::ptrdiff_t count;
    int threads;
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EveryLoop, VisitsEachIndexOnce) {
    const LoopCase& c = GetParam();
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
    c.loop(
        c.count, [&](std::ptrdiff_t i) { ++visits[static_cast<std::size_t>(i)]; }, c.threads);
    for (std::ptrdiff_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << "index " << i;
    }
}

TEST_P(EveryLoop, UsesAtMostItsThreads) {
    const LoopCase& c = GetParam();
    std::mutex mutex;
    std::set<std::thread::id> seen;
    c.loop(
        c.count,
        [&](std::ptrdiff_t) {
            const std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        },
        c.threads);
    EXPECT_LE(static_cast<int>(seen.size()), c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryLoop,
    ::testing::Values(LoopCase{"RangesEmpty", parallelFor, 0, 2},
                      LoopCase{"RangesOneIndex", parallelFor, 1, 2},
                      LoopCase{"RangesFewerIndicesThanThreads", parallelFor, 3, 8},
                      LoopCase{"RangesUneven", parallelFor, 7, 3},
                      LoopCase{"RangesOneThread", parallelFor, 100, 1},
                      LoopCase{"RangesMany", parallelFor, 1000, 4},
                      LoopCase{"InTurnEmpty", parallelForInTurn, 0, 2},
                      LoopCase{"InTurnFewerIndicesThanThreads", parallelForInTurn, 3, 8},
                      LoopCase{"InTurnUneven", parallelForInTurn, 7, 3},
                      LoopCase{"InTurnMany", parallelForInTurn, 1000, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadPool, RangesAreContiguousAndInTurnDealsRoundTheThreads) {
    std::vector<std::thread::id> owner(6);
    parallelFor(
        6,
        [&](std::ptrdiff_t i) { owner[static_cast<std::size_t>(i)] = std::this_thread::get_id(); },
        2);
    EXPECT_EQ(owner[0], std::this_thread::get_id());  // the caller takes the first range
    EXPECT_EQ(owner[0], owner[2]);
    EXPECT_EQ(owner[3], owner[5]);
    EXPECT_NE(owner[2], owner[3]);
    parallelForInTurn(
        6,
        [&](std::ptrdiff_t i) { owner[static_cast<std::size_t>(i)] = std::this_thread::get_id(); },
        2);
    EXPECT_EQ(owner[0], owner[2]);
    EXPECT_EQ(owner[1], owner[3]);
    EXPECT_NE(owner[0], owner[1]);
}

TEST(ThreadPool, AnExceptionReachesTheCallerAndTheLowestRangeWins) {
    // Both ranges' first indices throw once both have started, so that neither range can be
    // ended early by the other's exception: the lower range's is the one thrown again.
    std::atomic<int> started = 0;
    const auto awaitBoth = [&] {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    };
    try {
        parallelFor(
            8,
            [&](std::ptrdiff_t i) {
                if (i == 0 || i == 4) {
                    awaitBoth();
                    throw std::runtime_error("index " + std::to_string(i));
                }
            },
            2);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 0");
    }
    std::atomic<int> after = 0;
    parallelFor(
        8, [&](std::ptrdiff_t) { ++after; }, 2);
    EXPECT_EQ(after, 8);
}

// Loops of many threads between loops of few: a worker left out of a narrow loop may still be
// waking for it when the next wide loop starts, and must then take its share of that loop once.
TEST(ThreadPool, LoopsOfChangingWidthEachVisitEveryIndexOnce) {
    constexpr std::ptrdiff_t kCount = 16;
    std::vector<std::atomic<int>> visits(kCount);
    for (int round = 0; round < 5000; ++round) {
        const int threads = round % 2 == 0 ? 8 : 2;
        for (auto& v : visits) {
            v = 0;
        }
        parallelFor(
            kCount, [&](std::ptrdiff_t i) { ++visits[static_cast<std::size_t>(i)]; }, threads);
        for (std::ptrdiff_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(visits[static_cast<std::size_t>(i)], 1)
                << "index " << i << " of round " << round;
        }
    }
}

TEST(ThreadPool, ALoopInsideALoopRunsOnItsThread) {
    std::atomic<int> inner = 0;
    parallelFor(
        4,
        [&](std::ptrdiff_t) {
            const std::thread::id outer = std::this_thread::get_id();
            parallelFor(
                5,
                [&](std::ptrdiff_t) {
                    EXPECT_EQ(std::this_thread::get_id(), outer);
                    ++inner;
                },
                2);
        },
        2);
    EXPECT_EQ(inner, 20);
}

TEST(ThreadPool, LoopsFromTwoThreadsAtOnceEachVisitEveryIndex) {
    std::atomic<long> sums[2] = {0, 0};
    auto caller = [&](int k) {
        for (int round = 0; round < 200; ++round) {
            parallelFor(
                50, [&](std::ptrdiff_t i) { sums[k] += i; }, 2);
        }
    };
    std::thread a(caller, 0), b(caller, 1);
    a.join();
    b.join();
    EXPECT_EQ(sums[0], 200L * 1225);
    EXPECT_EQ(sums[1], 200L * 1225);
}

TEST(ThreadPool, TheSetCountIsTheDefaultOfEveryLoop) {
    setThreadCount(3);
    EXPECT_EQ(threadCount(), 3);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    parallelFor(300, [&](std::ptrdiff_t) {
        const std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(seen.size(), 3u);
    setThreadCount(0);
    EXPECT_GE(threadCount(), 1);
}

}  // namespace
}  // namespace korvane::test
