// A request to end the running inversion early, set from another thread (the workbench's Stop
// button through korvaneRequestStop) and read by the driver between two generations.
#pragma once

namespace korvane {

bool stopRequested();
void clearStopRequest();

// A stop request belongs to one run: one left over from an earlier run is dropped when the run
// starts, and the request is cleared when the run is over, however it ends.
class StopRequestScope {
  public:
    StopRequestScope() { clearStopRequest(); }
    StopRequestScope(const StopRequestScope&) = delete;
    StopRequestScope& operator=(const StopRequestScope&) = delete;
    ~StopRequestScope() { clearStopRequest(); }
};

}  // namespace korvane
