#include "korvane/platform/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/korvane.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread polls for the next loop, or for the others to finish theirs, before it
// sleeps. Loops follow each other within microseconds during a run; a waiting thread that
// outlasts this is waiting for a thread that has no core, and gives its own core away.
constexpr auto kPoll = std::chrono::microseconds(50);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns once stop(value) holds, polling first and then asleep until the value changes.
template <class Stop>
std::uint32_t await(const std::atomic<std::uint32_t>& value, Stop stop) {
    const Clock::time_point until = Clock::now() + kPoll;
    std::uint32_t seen = value.load(std::memory_order_acquire);
    for (int polls = 1; !stop(seen); ++polls) {
        if (polls % 64 == 0 && Clock::now() > until) {
            value.wait(seen, std::memory_order_acquire);
        } else {
            relax();
        }
        seen = value.load(std::memory_order_acquire);
    }
    return seen;
}

// The most threads a loop takes, whatever it asks for; the pool's round word has room for it.
constexpr std::ptrdiff_t kMostThreads = 1024;

int coresAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(CPU_COUNT(&set), 1);
    }
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

int defaultThreadCount() {
    if (const char* text = std::getenv("KORVANE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0 && n <= kMostThreads) {
            return static_cast<int>(n);
        }
    }
    return coresAvailable();
}

std::atomic<int> chosenThreads{0};

// True on a thread while it runs a share of a loop.
thread_local bool insideLoop = false;

struct Loop {
    const LoopBody* body = nullptr;
    std::ptrdiff_t count = 0;
    int threads = 1;
    bool inTurn = false;
};

class Pool {
  public:
    ~Pool() {
        stopping_.store(true, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
    }

    // Runs the loop on the calling thread and threads - 1 workers; false when another thread's
    // loop holds the workers.
    bool tryRun(const Loop& loop) {
        const std::unique_lock lock(dispatch_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return false;
        }
        hire(loop.threads - 1);
        loop_ = loop;
        failures_.assign(static_cast<std::size_t>(loop.threads), nullptr);
        failed_.store(false, std::memory_order_relaxed);
        pending_.store(static_cast<std::uint32_t>(loop.threads - 1), std::memory_order_relaxed);
        const std::uint32_t next = (round_.load(std::memory_order_relaxed) >> kWidthBits) + 1;
        round_.store(next << kWidthBits | static_cast<std::uint32_t>(loop.threads),
                     std::memory_order_release);
        round_.notify_all();
        runShare(0);
        await(pending_, [](std::uint32_t left) { return left == 0; });
        for (const std::exception_ptr& failure : failures_) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        return true;
    }

    // One thread's share of the current loop; an exception stops every share.
    void runShare(int share) {
        insideLoop = true;
        const Loop& loop = loop_;
        const std::ptrdiff_t t = loop.threads, s = share;
        const std::ptrdiff_t first = loop.inTurn ? s : s * loop.count / t;
        const std::ptrdiff_t end = loop.inTurn ? loop.count : (s + 1) * loop.count / t;
        const std::ptrdiff_t step = loop.inTurn ? t : 1;
        try {
            for (std::ptrdiff_t i = first; i < end && !failed_.load(std::memory_order_relaxed);
                 i += step) {
                (*loop.body)(i);
            }
        } catch (...) {
            failures_[static_cast<std::size_t>(share)] = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
        insideLoop = false;
    }

  private:
    void hire(int count) {
        while (static_cast<int>(workers_.size()) < count) {
            const int share = static_cast<int>(workers_.size()) + 1;
            workers_.emplace_back([this, share, seen = round_.load()] { work(share, seen); });
        }
    }

    // A worker left out of a round reads nothing but the round's word: by the time it wakes, the
    // next round may have begun and be writing loop_. One taking part holds its round open.
    void work(int share, std::uint32_t seen) {
        for (;;) {
            seen = await(round_, [seen](std::uint32_t now) { return now != seen; });
            if (stopping_.load(std::memory_order_relaxed)) {
                return;
            }
            if (static_cast<std::uint32_t>(share) < (seen & kWidthMask)) {
                runShare(share);
                if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    pending_.notify_one();
                }
            }
        }
    }

    std::mutex dispatch_;
    Loop loop_;
    std::vector<std::exception_ptr> failures_;
    std::atomic<bool> failed_{false};
    // The round's number above kWidthBits bits, its number of threads below: one word, so that a
    // worker reads both at once.
    static constexpr int kWidthBits = 11;
    static constexpr std::uint32_t kWidthMask = (1u << kWidthBits) - 1;
    std::atomic<std::uint32_t> round_{0};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<bool> stopping_{false};
    // Last, so that the workers are joined before the members they read go.
    std::vector<std::jthread> workers_;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

void run(std::ptrdiff_t count, const LoopBody& body, int threads, bool inTurn) {
    const std::ptrdiff_t wanted = threads > 0 ? threads : threadCount();
    const int used = static_cast<int>(std::min({wanted, count, kMostThreads}));
    if (used > 1 && !insideLoop && pool().tryRun({&body, count, used, inTurn})) {
        return;
    }
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        body(i);
    }
}

}  // namespace

int threadCount() {
    const int chosen = chosenThreads.load(std::memory_order_relaxed);
    if (chosen > 0) {
        return chosen;
    }
    static const int fallback = defaultThreadCount();
    return fallback;
}

void setThreadCount(int threads) {
    chosenThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

void parallelFor(std::ptrdiff_t count, const LoopBody& body, int threads) {
    run(count, body, threads, false);
}

void parallelForInTurn(std::ptrdiff_t count, const LoopBody& body, int threads) {
    run(count, body, threads, true);
}

}  // namespace korvane

extern "C" {

void korvaneSetThreadCount(int threads) {
    if (threads < 0) {
        throw korvane::Error("the thread count must be 0 (the default) or more, not " +
                             std::to_string(threads));
    }
    korvane::setThreadCount(threads);
}

}  // extern "C"
