// The progress line, as a terminal shows it for either method.
#include "invert/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "param_names.h"

namespace invert {
namespace {

// A pseudo-terminal: what is written to `terminal` can be read back from the other end.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ >= 0 && ::grantpt(controller_) == 0 && ::unlockpt(controller_) == 0) {
            terminal = std::fopen(::ptsname(controller_), "w");
        }
    }
    ~PseudoTerminal() {
        if (terminal != nullptr) {
            std::fclose(terminal);
        }
        if (controller_ >= 0) {
            ::close(controller_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    std::string shown() const {
        char text[512];
        const ssize_t count = ::read(controller_, text, sizeof text);
        return count > 0 ? std::string(text, static_cast<std::size_t>(count)) : "";
    }

    std::FILE* terminal = nullptr;

  private:
    int controller_ = -1;
};

struct Step {
    const char* name;
    korvane::Method method;
    std::function<void(ProgressLine&)> update;
    const char* pattern;
};

void PrintTo(const Step& s, std::ostream* os) {
    *os << plainName(s.name);
}

class ShowsTheProgress : public ::testing::TestWithParam<Step> {};

TEST_P(ShowsTheProgress, OfEitherMethodOnATerminal) {
    const PseudoTerminal pty;
    ASSERT_NE(pty.terminal, nullptr);
    ProgressLine line(pty.terminal, 1999, GetParam().method);
    // The line is rewritten at most ten times a second, counted from the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    GetParam().update(line);
    EXPECT_TRUE(std::regex_match(pty.shown(), std::regex(GetParam().pattern))) << pty.shown();
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ShowsTheProgress,
    ::testing::Values(
        Step{"search", korvane::Method::search,
             [](ProgressLine& line) {
                 line.update(korvane::GenerationReport{12, 0.5, 0.0125});
             },
             "\rgeneration 12/1999  best 0\\.0125  elapsed [0-9.]+ s  remaining [0-9.:]+( s)?"},
        Step{"Gauss-Newton", korvane::Method::gaussNewton,
             [](ProgressLine& line) {
                 line.update(korvane::IterationReport{3, 0.0125, 2.0, 1e-5, 7.0});
             },
             "\riteration 3/1999  misfit 1\\.25 %  lambda 1e-05  elapsed [0-9.]+ s  remaining "
             "[0-9.:]+( s)?"},
        // CSI's misfit is that of its contrast sources, not its map's.
        Step{"CSI", korvane::Method::csi,
             [](ProgressLine& line) {
                 line.update(korvane::IterationReport{3, 0.0125, 2.0, 1.0, 7.0});
             },
             "\riteration 3/1999  sources' misfit 1\\.25 %  lambda 1  elapsed [0-9.]+ s  "
             "remaining [0-9.:]+( s)?"}));

TEST(ProgressLine, ShowsNothingWhereThereIsNoTerminal) {
    std::FILE* file = std::tmpfile();
    {
        ProgressLine line(file, 10, korvane::Method::search);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        line.update(korvane::GenerationReport{1, 1, 1});
    }
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

}  // namespace
}  // namespace invert
