// A request to end the running inversions early, set from another thread (the workbench's Stop
// button through korvaneRequestStop) and read by each driver between two generations.
#pragma once

#include <cstdint>

namespace korvane {

// One run's view of the stop requests: it is asked to stop by a request made while it runs, and
// by none made before it started. A request reaches every run in progress when it is made, and
// no run clears it for another, so that runs side by side stop only when asked.
class StopRequestScope {
  public:
    StopRequestScope();
    StopRequestScope(const StopRequestScope&) = delete;
    StopRequestScope& operator=(const StopRequestScope&) = delete;

    bool requested() const;

  private:
    std::uint64_t requestsBefore_;
};

}  // namespace korvane
