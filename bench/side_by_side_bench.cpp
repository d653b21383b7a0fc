// Two runs of the command-line runner started together against the same two one after the
// other, as a sweep that starts one run per core does: `ratio` is the wall time together over the
// wall time in turn (at most about 1 when the runs share the machine well; the time reported is
// that of the pair together). Each run uses every core, as a run does by default.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A map of n x n cells holding a disc of 2 off the centre.
fs::path discMap(int n) {
    const fs::path path =
        fs::temp_directory_path() / ("korvane-side-by-side-" + std::to_string(n) + ".txt");
    std::ofstream out(path);
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            const double dy = row - 0.48 * n, dx = col - 0.39 * n;
            out << (dx * dx + dy * dy < 0.03 * n * n ? "2" : "1") << (col + 1 < n ? " " : "\n");
        }
    }
    return path;
}

pid_t start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

void finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("a run failed");
    }
}

double seconds(const std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void sideBySide(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        finish(start(args));
        finish(start(args));
        const double inTurn = seconds(t0);
        t0 = std::chrono::steady_clock::now();
        const pid_t first = start(args), second = start(args);
        finish(first);
        finish(second);
        const double together = seconds(t0);
        state.SetIterationTime(together);
        state.counters["in_turn_s"] = inTurn;
        state.counters["ratio"] = together / inTurn;
    }
}

// A 300-iteration search at 32 x 32.
void BM_SideBySideSearch(benchmark::State& state) {
    sideBySide(state, {KORVANE_INVERT, discMap(32).string(), "--iterations", "300", "--seed", "1"});
}
BENCHMARK(BM_SideBySideSearch)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// A physical Gauss-Newton run at 16 x 16.
void BM_SideBySidePhysicalGaussNewton(benchmark::State& state) {
    sideBySide(state, {KORVANE_INVERT, discMap(16).string(), "--model", "physical", "--method",
                       "gauss-newton", "--seed", "1"});
}
BENCHMARK(BM_SideBySidePhysicalGaussNewton)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// A specified-model Gauss-Newton run at 32 x 32.
void BM_SideBySideGaussNewton(benchmark::State& state) {
    sideBySide(state,
               {KORVANE_INVERT, discMap(32).string(), "--method", "gauss-newton", "--seed", "1"});
}
BENCHMARK(BM_SideBySideGaussNewton)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
