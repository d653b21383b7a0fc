// The line that shows a run's progress on a terminal, rewritten in place.
#pragma once

#include <chrono>
#include <cstdio>

#include "korvane/routines/ovrin.h"

namespace invert {

class ProgressLine {
  public:
    // Shows nothing unless `out` is a terminal. maxGenerations: the iteration limit's count.
    ProgressLine(std::FILE* out, int maxGenerations);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Rewrites the line, at most ten times a second.
    void update(const korvane::GenerationReport& report);
    // Removes the line.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;

    std::FILE* out_;
    bool terminal_;
    int maxGenerations_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    int width_ = 0;
};

}  // namespace invert
