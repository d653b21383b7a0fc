#include "korvane/platform/run_stop.h"

#include <atomic>

#include "korvane/korvane.h"

namespace korvane {

namespace {

std::atomic<bool> g_stop{false};

}  // namespace

bool stopRequested() {
    return g_stop.load();
}

void clearStopRequest() {
    g_stop.store(false);
}

}  // namespace korvane

extern "C" {

void korvaneRequestStop(void) {
    korvane::g_stop.store(true);
}

}  // extern "C"
