// The line that shows a run's progress on a terminal, rewritten in place.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "korvane/runs/reconstruct.h"

namespace invert {

class ProgressLine {
  public:
    // Shows nothing unless `out` is a terminal. maxSteps: the most generations (of the search)
    // or iterations (of Gauss-Newton) that the iteration limit allows; method: the run's, whose
    // misfit may be that of its contrast sources.
    ProgressLine(std::FILE* out, int maxSteps, korvane::Method method);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Rewrite the line, at most ten times a second: "generation 12/1999  best 0.0123 ..." for the
    // search, "iteration 3/2000  misfit 1.2 %  lambda 1e-05 ..." for Gauss-Newton, "sources'
    // misfit" for CSI, MR-CSI and SOM.
    void update(const korvane::GenerationReport& report);
    void update(const korvane::IterationReport& report);
    // Removes the line.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;

    // step: "generation 12" or "iteration 3"; state: what the run has reached.
    void show(const char* stepName, int step, const std::string& state);

    std::FILE* out_;
    bool terminal_;
    int maxSteps_;
    const char* misfitName_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    int width_ = 0;
};

}  // namespace invert
