// The solver's loops spread over the cores. A loop's indices go to a few worker threads that
// stay between loops: a worker waits a few tens of microseconds for the next loop, which comes
// that soon while a run goes on, and then sleeps in the kernel. Runs started side by side, or
// beside any other busy process, thus hand the cores to each other instead of spinning against
// each other.
//
// Every index goes through the same arithmetic whichever thread takes it, so that results do
// not depend on the number of threads. A loop started inside a loop's body, or while another
// thread's loop holds the workers, runs on the calling thread alone.
#pragma once

#include <cstddef>
#include <functional>

namespace korvane {

using LoopBody = std::function<void(std::ptrdiff_t)>;

// The number of threads a loop uses: set by setThreadCount, otherwise by the environment
// variable KORVANE_THREADS, otherwise every core this process may run on.
int threadCount();
// 0 goes back to the default.
void setThreadCount(int threads);

// body(i) for every i in [0, count), on at most `threads` threads (0: threadCount()), each
// thread taking one contiguous range, the calling thread the first. An exception thrown by a
// body ends the loop's other ranges at their next index and is thrown again here, once all
// threads have stopped; the lowest range's exception wins.
void parallelFor(std::ptrdiff_t count, const LoopBody& body, int threads = 0);

// The same with the indices dealt round the threads in turn (thread t takes t, t + T, ...): for
// loops whose first indices cost more than the last.
void parallelForInTurn(std::ptrdiff_t count, const LoopBody& body, int threads = 0);

}  // namespace korvane
