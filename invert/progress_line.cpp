#include "invert/progress_line.h"

#include <unistd.h>

namespace invert {

namespace {

// "4.2 s" under a minute, "1:02:03" from then on.
std::string duration(double seconds) {
    char text[32];
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        const long s = static_cast<long>(seconds + 0.5);
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    }
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, int maxSteps, korvane::Method method)
    : out_(out),
      terminal_(::isatty(::fileno(out)) == 1),
      maxSteps_(maxSteps),
      misfitName_(korvane::reportsSourcesMisfit(method) ? "sources' misfit" : "misfit"),
      start_(Clock::now()),
      lastShown_(start_) {}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::update(const korvane::GenerationReport& report) {
    char state[64];
    std::snprintf(state, sizeof state, "best %.6g", report.bestSoFar);
    show("generation", report.generation, state);
}

void ProgressLine::update(const korvane::IterationReport& report) {
    char state[96];
    std::snprintf(state, sizeof state, "%s %.3g %%  lambda %.3g", misfitName_,
                  100.0 * report.misfit, report.lambda);
    show("iteration", report.iteration, state);
}

void ProgressLine::show(const char* stepName, int step, const std::string& state) {
    const Clock::time_point now = Clock::now();
    if (!terminal_ || now - lastShown_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastShown_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The iteration limit's share of what is left; a run may end sooner by its other tests.
    const double remaining = elapsed / step * (maxSteps_ - step);
    char text[256];
    const int width = std::snprintf(text, sizeof text, "%s %d/%d  %s  elapsed %s  remaining %s",
                                    stepName, step, maxSteps_, state.c_str(),
                                    duration(elapsed).c_str(), duration(remaining).c_str());
    std::fprintf(out_, "\r%s%*s", text, width_ > width ? width_ - width : 0, "");
    std::fflush(out_);
    width_ = width;
}

void ProgressLine::clear() {
    if (terminal_ && width_ > 0) {
        std::fprintf(out_, "\r%*s\r", width_, "");
        std::fflush(out_);
        width_ = 0;
    }
}

}  // namespace invert
