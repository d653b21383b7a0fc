#include "korvane/platform/run_stop.h"

#include <atomic>

#include "korvane/korvane.h"

namespace korvane {

namespace {

// How many stops were requested since the process started; counted, never cleared.
std::atomic<std::uint64_t> g_requests{0};

}  // namespace

StopRequestScope::StopRequestScope() : requestsBefore_(g_requests.load()) {}

bool StopRequestScope::requested() const {
    return g_requests.load() != requestsBefore_;
}

}  // namespace korvane

extern "C" {

void korvaneRequestStop(void) {
    korvane::g_requests.fetch_add(1);
}

}  // extern "C"
