// The program as a user starts it: its exit status, its one-line errors, its summary and its
// files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "invert/measurement_data.h"
#include "param_names.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string output;  // standard output and standard error
};

class Runner : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvane-invert-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome run(const std::string& args) const {
        const std::string command =
            "cd '" + dir_.string() + "' && '" KORVANE_INVERT "' " + args + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        const int status = ::pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(Runner, WithNoMapInvertsTheBuiltInObjectAndPrintsTheMetrics) {
    const Outcome o = run("--iterations 20");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("seed: "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("data misfit "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(", permittivity error "), std::string::npos) << o.output;
}

TEST_F(Runner, TheSameMapAndSeedWriteTheSameFilesByteForByte) {
    write("map.txt", "1 1 1\n1 2.5 1\n1 1 3\n");
    const std::string options = "map.txt --seed 99 --iterations 60 --snr 30 ";
    const Outcome first = run(options + "--out a.txt --image a.png --history a.csv");
    const Outcome second = run(options + "--out b.txt --image b.png --history b.csv");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(second.status, 0) << second.output;
    for (const char* ext : {".txt", ".png", ".csv"}) {
        EXPECT_FALSE(read(std::string("a") + ext).empty()) << ext;
        EXPECT_EQ(read(std::string("a") + ext), read(std::string("b") + ext)) << ext;
    }
    EXPECT_EQ(first.output, second.output);
    EXPECT_EQ(read("a.csv").rfind("# seed=99\ngeneration,best,best_so_far\n1,", 0), 0u);
    EXPECT_NE(first.output.find("seed: 99\n"), std::string::npos) << first.output;
}

// A map of n x n cells with a square of 2.5 in its upper left quarter.
std::string squareMap(int n) {
    std::string text;
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            text +=
                (row < n / 2 && col < n / 2 ? "2.5" : "1") + std::string(col + 1 < n ? " " : "\n");
        }
    }
    return text;
}

struct ThreadCase {
    const char* name;
    const char* options;
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class TheNumberOfThreads : public Runner, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(TheNumberOfThreads, ChangesNoOutput) {
    write("map.txt", squareMap(24));
    const std::string options = std::string("map.txt --seed 5 --snr 30 ") + GetParam().options;
    std::string first;
    for (const char* threads : {"1", "2", "3"}) {
        const Outcome o = run(options + " --threads " + threads + " --out " + threads +
                              ".txt --history " + threads + ".csv");
        ASSERT_EQ(o.status, 0) << o.output;
        const std::string files =
            read(std::string(threads) + ".txt") + read(std::string(threads) + ".csv");
        if (first.empty()) {
            first = files;
        }
        EXPECT_EQ(files, first) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, TheNumberOfThreads,
    ::testing::Values(ThreadCase{"Search", "--iterations 20"},
                      ThreadCase{"GaussNewton", "--method gauss-newton --iterations 4"},
                      ThreadCase{"PhysicalGaussNewton",
                                 "--model physical --method gauss-newton --iterations 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Runner, TheWrittenMapIsAMapFileOfTheSameMesh) {
    write("map.txt", "1,1\n1,2\n");
    ASSERT_EQ(run("map.txt --seed 1 --iterations 5 --out out.txt").status, 0);
    const Outcome again = run("out.txt --seed 1 --iterations 2");
    EXPECT_EQ(again.status, 0) << again.output;
}

struct BadRun {
    const char* map;  // written to map.txt unless null
    const char* args;
    const char* line;
};

void PrintTo(const BadRun& b, std::ostream* os) {
    *os << invert::plainName(b.line);
}

class RefusesBadInput : public Runner, public ::testing::WithParamInterface<BadRun> {};

TEST_P(RefusesBadInput, WithOneLineAndStatusTwo) {
    if (GetParam().map != nullptr) {
        write("map.txt", GetParam().map);
    }
    const Outcome o = run(GetParam().args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.output, std::string(GetParam().line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusesBadInput,
    ::testing::Values(
        BadRun{nullptr, "missing.txt", "missing.txt: cannot be read: No such file or directory"},
        BadRun{"1 2\n3 4 5\n", "map.txt",
               "map.txt:2:5: expected 2 numbers as on the first row, found 3"},
        BadRun{"1 2\n3 x\n", "map.txt", "map.txt:2:3: 'x' is not a number"},
        BadRun{"1 2\n3 -inf\n", "map.txt", "map.txt:2:3: '-inf' is not a finite number"},
        BadRun{nullptr, "--iterations 0",
               "korvane-invert: --iterations: 0 is below the least value, 2"},
        BadRun{"\x7f"
               "ELF\x02\x01\x1b[2J\n",
               "map.txt", "map.txt:1:1: '\\x7fELF\\x02\\x01\\x1b[2J' is not a number"},
        BadRun{nullptr, "--method newton",
               "korvane-invert: --method: 'newton' is not one of search, gauss-newton, "
               "dbim, backpropagation, born, bim, csi, mr-csi, som, lsm, none"},
        BadRun{nullptr, "--model physical --method gauss-newton --data-map missing.txt",
               "korvane-invert: --data-map: missing.txt: cannot be read: No such file or "
               "directory"},
        BadRun{"1 2\n3 4 5\n", "--model physical --method gauss-newton --data-map map.txt",
               "korvane-invert: --data-map: map.txt:2:5: expected 2 numbers as on the first "
               "row, found 3"},
        BadRun{nullptr, "--model physical --method search",
               "korvane-invert: --model: physical is inverted by --method gauss-newton (or "
               "none), not search"},
        BadRun{nullptr, "--model physical --method gauss-newton --radius 0.1",
               "korvane-invert: --radius: 0.1 lies inside the domain of side 0.25: the "
               "receivers' circle needs a radius above 0.17677669529663687"},
        BadRun{nullptr, "--model physical --method gauss-newton --upper 1",
               "korvane-invert: --upper: 1 is not above 1"},
        BadRun{nullptr, "--model physical --method gauss-newton --side 0",
               "korvane-invert: --side: 0 is not above 0"},
        BadRun{nullptr, "--model physical --method gauss-newton --wavelength 1e-300",
               "korvane-invert: --model physical: waveLength 1e-300 gives a scene whose numbers "
               "are not finite (wavenumber 2 pi / waveLength = 6.28319e+300)"},
        BadRun{nullptr, "--method none --field f.csv --out r.txt",
               "korvane-invert: --out: --method none makes no reconstruction to write"},
        BadRun{nullptr, "--regularization=l2",
               "korvane-invert: --regularization: 'l2' is not one of tv, tikhonov"},
        BadRun{nullptr, "--lambda -2",
               "korvane-invert: --lambda: '-2' is neither auto nor a finite number above 0"},
        BadRun{nullptr, "--incidences 0",
               "korvane-invert: --incidences: 0 is below the least value, 1"},
        BadRun{nullptr, "--wavelength 1e-300",
               "korvane-invert: --wavelength: waveLength 1e-300 gives a scene whose numbers are "
               "not finite (wavenumber 2 pi / waveLength = 6.28319e+300)"},
        BadRun{nullptr, "--wavelength 1e-50",
               "korvane-invert: --wavelength: 1e-50 takes the scattered field out of the range "
               "of a double"},
        BadRun{nullptr, "--wavelength 1e100",
               "korvane-invert: --wavelength: 1e+100 takes the scattered field out of the range "
               "of a double"},
        BadRun{nullptr, "--wavelength 1e200",
               "korvane-invert: --wavelength: waveLength 1e+200 gives a scene whose numbers "
               "vanish (wavenumber 2 pi / waveLength = 6.28319e-200)"},
        BadRun{nullptr, "--model physical --method gauss-newton --radius 1e300",
               "korvane-invert: --model physical: the receivers or sources lie 4e+300 "
               "wavelengths from the domain; at most 1e6 keep the field's phase exact"},
        BadRun{nullptr, "--model physical --method gauss-newton --tx-radius 1e7",
               "korvane-invert: --model physical: the receivers or sources lie 4e+07 "
               "wavelengths from the domain; at most 1e6 keep the field's phase exact"},
        BadRun{nullptr, "--model physical --method gauss-newton --side 1e-300",
               "korvane-invert: --model physical: the scattered field leaves the range of a "
               "double: a domain of side 1e-300 is out of proportion to the wavelength 0.25"},
        BadRun{nullptr,
               "--model physical --method none --field f.csv --frequencies 1e-300 --side 1 "
               "--radius 2",
               "korvane-invert: --model physical: a frequency must be a positive number of Hz, "
               "not 1e-300"},
        BadRun{"1 2-1j\n3 4\n", "map.txt",
               "korvane-invert: MAP: lossy (complex) cells need --model physical"},
        BadRun{"1 2-1j\n3 4\n", "map.txt --model physical --method gauss-newton --frequencies 3e9",
               "korvane-invert: MAP: complex cells give eps'' at one frequency; with "
               "--frequencies give the conductivity in S/m with --sigma-map"},
        BadRun{"1 2\n3 4\n",
               "map.txt --model physical --method gauss-newton --frequencies 3e9 --sigma-map "
               "map3.txt",
               "korvane-invert: --sigma-map: map3.txt: cannot be read: No such file or "
               "directory"}));

// A lossy object over several frequencies of line sources: the measurement of each frequency is
// written under its frequency, and the loss comes back from data without noise.
TEST_F(Runner, ReconstructsTheConductivityOverSeveralFrequencies) {
    write("map.txt", "1 1 1 1\n1 2.5 2.5 1\n1 2.5 2 1\n1 1 1 1\n");
    write("sigma.txt", "0 0 0 0\n0 0.05 0.05 0\n0 0.05 0 0\n0 0 0 0\n");
    const Outcome o =
        run("map.txt --model physical --method gauss-newton --frequencies 3e9,1.5e9 --side 0.1 "
            "--radius 0.3 --tx-radius 0.35 --incidences 6 --receivers 12 --sigma-map sigma.txt "
            "--lossy --out-sigma s.txt --out e.txt --field f.csv --iterations 40 --seed 1");
    ASSERT_EQ(o.status, 0) << o.output;
    std::string text = read("s.txt");
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream sigma(text);
    const std::vector<double> cells{std::istream_iterator<double>(sigma), {}};
    const std::vector<double> expected{0, 0, 0, 0, 0, 0.05, 0.05, 0, 0, 0.05, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(cells.size(), expected.size()) << read("s.txt");
    for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_NEAR(cells[c], expected[c], 1e-4) << "cell " << c;
    }
    const std::string field = read("f.csv");
    EXPECT_EQ(field.substr(0, field.find('\n')),
              "frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im");
    EXPECT_EQ(field.substr(field.find('\n') + 1, 26), "1.5e+09,line,0,0.35,0,1,0.");
    EXPECT_EQ(std::count(field.begin(), field.end(), '\n'), 1 + 2 * 6 * 12);
}

// A run whose outputs could not all be written does not start: the message names the option
// and the path, and no file is left behind or changed.
struct UnwritableOutput {
    const char* args;
    const char* line;
};

void PrintTo(const UnwritableOutput& u, std::ostream* os) {
    *os << invert::plainName(u.line);
}

class RefusesAnUnwritableOutput : public Runner,
                                  public ::testing::WithParamInterface<UnwritableOutput> {};

TEST_P(RefusesAnUnwritableOutput, BeforeTheRunStarts) {
    write("existing.txt", "kept\n");
    const Outcome o = run(std::string("--iterations 50 --seed 1 ") + GetParam().args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.output, std::string(GetParam().line) + "\n");
    EXPECT_EQ(read("existing.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "new.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesAnUnwritableOutput,
    ::testing::Values(
        UnwritableOutput{"--out nodir/out.txt --image new.png --history existing.txt",
                         "korvane-invert: --out: 'nodir/out.txt' cannot be written: No such file "
                         "or directory"},
        UnwritableOutput{"--out new.txt --image existing.txt --history nodir/history.csv",
                         "korvane-invert: --history: 'nodir/history.csv' cannot be written: No "
                         "such file or directory"},
        UnwritableOutput{"--out existing.txt --history new.txt --image .",
                         "korvane-invert: --image: '.' cannot be written: it is a directory"},
        UnwritableOutput{"--out existing.txt/out.txt",
                         "korvane-invert: --out: 'existing.txt/out.txt' cannot be written: Not a "
                         "directory"}));

// What a finished run prints after the seed, for either method.
struct Summary {
    const char* args;
    const char* pattern;  // of the whole standard output and standard error
};

void PrintTo(const Summary& s, std::ostream* os) {
    *os << invert::plainName(s.args);
}

class PrintsTheSummary : public Runner, public ::testing::WithParamInterface<Summary> {};

TEST_P(PrintsTheSummary, WithTheQualityMetricsLast) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    const Outcome o = run(std::string("map.txt --seed 3 ") + GetParam().args);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(std::regex_match(o.output, std::regex(GetParam().pattern))) << o.output;
}

#define METRICS                                                                          \
    "data misfit [0-9.e+-]+ %, permittivity error [0-9.e+-]+ % \\(object [0-9.e+-]+ %, " \
    "background [0-9.e+-]+ %\\)\n"                                                       \
    "object: position error \\S+ wavelengths, shape error [0-9.e+-]+ %\n"

INSTANTIATE_TEST_SUITE_P(
    Methods, PrintsTheSummary,
    ::testing::Values(Summary{"--iterations 6",
                              "seed: 3\ngenerations: 5\nbest score: [0-9.e+-]+\n" METRICS},
                      Summary{"--iterations 6 --incidences 3",
                              "seed: 3\ngenerations: 5\nbest score: [0-9.e+-]+\n" METRICS},
                      Summary{"--iterations 6 --incidences 1 --method=search",
                              "seed: 3\ngenerations: 5\nbest score: [0-9.e+-]+\n" METRICS},
                      Summary{"--iterations 4 --method gauss-newton",
                              "seed: 3\niterations: [1-4]\nobjective: [0-9.e+-]+\n" METRICS},
                      Summary{"--iterations 4 --method gauss-newton --regularization tikhonov "
                              "--lambda 0.001 --incidences 8 --snr 30",
                              "seed: 3\niterations: [1-4]\nobjective: [0-9.e+-]+\n" METRICS}));

TEST_F(Runner, TheNumberOfIncidencesReachesEitherMethod) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    for (const char* method : {"search", "gauss-newton"}) {
        const std::string options =
            std::string("map.txt --seed 2 --iterations 4 --method ") + method;
        const Outcome five = run(options);
        const Outcome three = run(options + " --incidences 3");
        ASSERT_EQ(three.status, 0) << three.output;
        EXPECT_NE(five.output, three.output) << method;
    }
}

TEST_F(Runner, GaussNewtonsHistoryHasOneRowPerIteration) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    const Outcome o =
        run("map.txt --seed 5 --method gauss-newton --lambda 0.001 --iterations 4 --history h.csv");
    ASSERT_EQ(o.status, 0) << o.output;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(o.output, count, std::regex("\niterations: ([0-9]+)\n")));
    std::istringstream history(read("h.csv"));
    std::string line;
    std::getline(history, line);
    EXPECT_EQ(line, "# seed=5");
    std::getline(history, line);
    EXPECT_EQ(line, "iteration,misfit,penalty,lambda,objective,error,position_error,shape_error");
    int rows = 0;
    while (std::getline(history, line)) {
        ++rows;
        // iteration, then misfit, penalty, lambda (as given), objective and the three errors
        EXPECT_TRUE(std::regex_match(
            line, std::regex(std::to_string(rows) + ",[0-9.e+-]+,[0-9.e+-]+,0.001,[0-9.e+-]+" +
                             ",[0-9.e+-]+,([0-9.e+-]+|nan),[0-9.e+-]+")))
            << line;
    }
    EXPECT_EQ(std::to_string(rows), count[1].str());
}

// A physical Gauss-Newton run on noisy data (30 dB): the final report's data misfit is the one over
// the measured values that the history's last row gives (about the noise's 3 %), not the misfit
// against the noise-free field (below 1 %) that it used to print beside a history at 3e-2.
TEST_F(Runner, APhysicalRunsReportedMisfitIsItsHistorysLast) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    const Outcome o =
        run("map.txt --seed 5 --model physical --method gauss-newton --snr 30 --iterations 12 "
            "--history h.csv");
    ASSERT_EQ(o.status, 0) << o.output;
    std::smatch reported;
    ASSERT_TRUE(std::regex_search(o.output, reported, std::regex("\ndata misfit (\\S+) %,")))
        << o.output;
    std::istringstream history(read("h.csv"));
    std::string line, last;
    while (std::getline(history, line)) {
        last = line;
    }
    const double misfit = std::stod(last.substr(last.find(',') + 1));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.3g", 100 * misfit);
    EXPECT_EQ(reported[1].str(), expected);
    EXPECT_GT(misfit, 0.015);
}

TEST_F(Runner, CtrlCStopsTheSearchAndStillWritesTheOutputs) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    const std::string out = (dir_ / "stdout.txt").string();
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::chdir(dir_.c_str());
        ::execl(KORVANE_INVERT, KORVANE_INVERT, "map.txt", "--iterations", "100000000", "--out",
                "out.txt", "--history", "history.csv", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The seed is printed once the interrupt is handled.
    while (read("stdout.txt").find("seed: ") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(read("stdout.txt").find("(interrupted)"), std::string::npos) << read("stdout.txt");
    EXPECT_NE(read("history.csv").find("\n1,"), std::string::npos);
    const std::string map = read("out.txt");
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 4);
}

// One row of the measurement's CSV file.
struct FieldRow {
    int incidence, receiver;
    double angle, x, y, re, im;
};

std::vector<FieldRow> fieldRows(const std::string& csv, std::string& header) {
    std::istringstream in(csv);
    std::getline(in, header);
    std::vector<FieldRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        FieldRow r{};
        fields >> r.incidence >> r.angle >> r.receiver >> r.x >> r.y >> r.re >> r.im;
        EXPECT_TRUE(fields && fields.peek() == EOF) << line;
        rows.push_back(r);
    }
    return rows;
}

constexpr double kTwoPi = 6.283185307179586;

struct FieldCase {
    const char* name;
    const char* map;
    const char* args;
    int receivers, incidences;
    // Checks every row against what the model puts there.
    std::function<void(const std::vector<FieldRow>&)> expect;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class WritesTheField : public Runner, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(WritesTheField, OneRowPerReceiverAndIncidence) {
    const FieldCase& c = GetParam();
    write("map.txt", c.map);
    const Outcome o = run(std::string("map.txt --seed 5 --field f.csv ") + c.args);
    ASSERT_EQ(o.status, 0) << o.output;
    std::string header;
    const std::vector<FieldRow> rows = fieldRows(read("f.csv"), header);
    EXPECT_EQ(header, "incidence,angle,receiver,x,y,re,im");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.receivers * c.incidences));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FieldRow& r = rows[k];
        EXPECT_EQ(r.incidence, static_cast<int>(k) / c.receivers + 1);
        EXPECT_EQ(r.receiver, static_cast<int>(k) % c.receivers + 1);
        EXPECT_NEAR(r.angle, (r.incidence - 1) * kTwoPi / c.incidences, 1e-15);
        EXPECT_TRUE(std::isfinite(r.re) && std::isfinite(r.im));
    }
    c.expect(rows);
}

INSTANTIATE_TEST_SUITE_P(Models, WritesTheField,
                         ::testing::Values(
                             // The specified model's receivers keep their distance from the centre
                             // and turn with the incidence.
                             FieldCase{"SpecifiedReceiversTurnWithTheIncidence", "1 1\n1 2\n",
                                       "--method none --receivers 4 --incidences 2", 4, 2,
                                       [](const std::vector<FieldRow>& rows) {
                                           const double r = std::hypot(rows[0].x, rows[0].y);
                                           for (const FieldRow& row : rows) {
                                               EXPECT_NEAR(std::hypot(row.x, row.y), r, 1e-14);
                                           }
                                           EXPECT_GT(std::hypot(rows[0].x - rows[4].x,
                                                                rows[0].y - rows[4].y),
                                                     1e-3);
                                       }}));

// The physical model writes the measurement file that --data reads: its plane waves at
// (v - 1) 2 pi / V, its receivers at (m - 1) 2 pi / M on their circle, every one measuring, at
// the frequency c / wavelength.
struct PhysicalFieldCase {
    const char* name;
    const char* map;
    const char* args;
    int receivers, incidences;
    double radius;
    std::function<void(const korvane::Measurement&)> expect;
};

void PrintTo(const PhysicalFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class WritesThePhysicalField : public Runner,
                               public ::testing::WithParamInterface<PhysicalFieldCase> {};

TEST_P(WritesThePhysicalField, AsAMeasurementFile) {
    const PhysicalFieldCase& c = GetParam();
    write("map.txt", c.map);
    const Outcome o = run(std::string("map.txt --seed 5 --field f.csv ") + c.args);
    ASSERT_EQ(o.status, 0) << o.output;
    const korvane::Measurement m = invert::parseMeasurement(read("f.csv"), "f.csv");
    ASSERT_EQ(m.frequencies.size(), 1u);
    EXPECT_EQ(m.frequencies[0], 299792458.0 / 0.25);
    ASSERT_EQ(m.transmitters.size(), static_cast<std::size_t>(c.incidences));
    for (int v = 0; v < c.incidences; ++v) {
        EXPECT_EQ(m.transmitters[static_cast<std::size_t>(v)].kind, korvane::Source::planeWave);
        EXPECT_NEAR(m.transmitters[static_cast<std::size_t>(v)].angle, v * kTwoPi / c.incidences,
                    1e-15);
    }
    ASSERT_EQ(m.receivers(), c.receivers);
    for (int r = 0; r < c.receivers; ++r) {
        EXPECT_NEAR(m.xr(r), c.radius * std::cos(r * kTwoPi / c.receivers), 1e-14);
        EXPECT_NEAR(m.yr(r), c.radius * std::sin(r * kTwoPi / c.receivers), 1e-14);
    }
    EXPECT_TRUE(m.measured[0].all());
    c.expect(m);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, WritesThePhysicalField,
    ::testing::Values(
        // The background does not scatter in the physical model, noise or not.
        PhysicalFieldCase{
            "EmptyMapScattersNothing", "1 1 1\n1 1 1\n1 1 1\n",
            "--model physical --method none --receivers 8 --incidences 4 --snr 20", 8, 4, 0.75,
            [](const korvane::Measurement& m) { EXPECT_EQ(m.fields[0].norm(), 0.0); }},
        PhysicalFieldCase{"ReceiversOnTheGivenCircle", "1 1\n1 2\n",
                          "--model physical --method none --receivers 5 --incidences 3 --side "
                          "0.5 --radius 1.25",
                          5, 3, 1.25,
                          [](const korvane::Measurement& m) {
                              EXPECT_TRUE((m.fields[0].array().real() != 0).all());
                          }},
        // Without --incidences the physical model takes sixteen views from all round.
        PhysicalFieldCase{"ViewsFromAllRoundByDefault", "1 1\n1 2\n",
                          "--model physical --method none --receivers 2", 2, 16, 0.75,
                          [](const korvane::Measurement&) {}}));

TEST_F(Runner, MethodNoneWritesTheFieldAndNoReconstruction) {
    write("map.txt", "1 1\n1 2\n");
    const Outcome o = run("map.txt --method none --field f.csv");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("no reconstruction"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("data misfit"), std::string::npos) << o.output;
    EXPECT_TRUE(fs::exists(dir_ / "f.csv"));
}

// A run that needs more memory than the machine has free is refused before it starts, with its
// estimate: Born's real rows on 1024 x 1024 cells with 400 receivers of 200 incidences alone are
// 32 x 80,000 x 2^20 bytes, 2500 GiB, and its Gram matrix of the 160,000 real data 56 x 160,000^2
// bytes, 1335 GiB.
TEST_F(Runner, ARunThatCannotFitIsRefusedWithItsEstimate) {
    write("map.txt", squareMap(1024));
    const Outcome o =
        run("map.txt --model physical --method born --receivers 400 --incidences 200");
    EXPECT_EQ(o.status, 1) << o.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        o.output, match,
        std::regex("korvane-invert: the run needs about ([0-9.]+) GiB of memory and the machine "
                   "has [0-9.]+ [GM]iB free\n")))
        << o.output;
    EXPECT_GE(std::stod(match[1]), 3072.0);
}

// In TE the estimate counts the two components of every cell's fields: CSI's 2 N (M + V)
// complex more and its cells' receivers' kernel beside the faces', 2 N M complex, 18.75 + 12.5
// GiB on these 1024 x 1024 cells.
TEST_F(Runner, ATeRunsEstimateCountsItsTwoFieldComponents) {
    write("map.txt", squareMap(1024));
    const auto estimate = [this](const std::string& polarisation) {
        const Outcome o =
            run("map.txt --model physical --method csi --receivers 400 --incidences "
                "200 --polarisation " +
                polarisation);
        std::smatch match;
        EXPECT_TRUE(std::regex_search(o.output, match,
                                      std::regex("the run needs about ([0-9.]+) GiB of memory")))
            << o.output;
        return match.empty() ? 0.0 : std::stod(match[1]);
    };
    EXPECT_NEAR(estimate("te") - estimate("tm"), 31.25, 0.1);
}

// From 48 x 48 cells the runner starts itself again with huge pages before it prints anything,
// so that what it says comes once.
TEST_F(Runner, ALargeMeshsRunSaysEachLineOnce) {
    write("map.txt", squareMap(48));
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> saved =
        tunables ? std::optional<std::string>(tunables) : std::nullopt;
    ::unsetenv("GLIBC_TUNABLES");
    const Outcome o = run("map.txt --method none --field f.csv --seed 3");
    if (saved) {
        ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
    }
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output.find("seed: 3"), o.output.rfind("seed: 3")) << o.output;
    EXPECT_EQ(o.output.find("no reconstruction"), o.output.rfind("no reconstruction")) << o.output;
}

// The physical model solves its scattering equation for the measurement and says how the solve
// went: BiCGSTAB down to its tolerance of 1e-10 in a few iterations.
TEST_F(Runner, PhysicalMeasurementReportsTheSolve) {
    write("map.txt", "1 1\n1 2\n");
    const Outcome o = run("map.txt --model physical --method none --field f.csv");
    ASSERT_EQ(o.status, 0) << o.output;
    int iterations = 0;
    double residual = 1;
    const std::size_t at = o.output.find("scattering equation: ");
    ASSERT_NE(at, std::string::npos) << o.output;
    ASSERT_EQ(std::sscanf(o.output.c_str() + at,
                          "scattering equation: %d BiCGSTAB iterations, relative residual %lf",
                          &iterations, &residual),
              2)
        << o.output;
    EXPECT_GE(iterations, 1);
    EXPECT_LE(residual, 1e-10);
}

// The field written is the one the inversion used: the run draws the same noise as a run that
// only synthesises the measurement, for either method.
class TheWrittenField : public Runner, public ::testing::WithParamInterface<const char*> {};

TEST_P(TheWrittenField, IsTheMeasurementTheRunInverted) {
    write("map.txt", "1 1 1\n1 2 1\n1 1 1\n");
    const std::string options = std::string("map.txt --seed 7 --snr 10 ") + GetParam();
    const Outcome inverted = run(options + " --iterations 3 --field a.csv");
    const Outcome measured = run(options + " --method none --field b.csv");
    ASSERT_EQ(inverted.status, 0) << inverted.output;
    ASSERT_EQ(measured.status, 0) << measured.output;
    EXPECT_EQ(read("a.csv"), read("b.csv"));
    EXPECT_NE(read("a.csv"), "");
}

INSTANTIATE_TEST_SUITE_P(Methods, TheWrittenField,
                         ::testing::Values("--method search", "--method gauss-newton",
                                           "--model physical --method gauss-newton"),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "Search"
                                                : info.index == 1 ? "GaussNewton"
                                                                  : "PhysicalGaussNewton");
                         });

// A 2 x 2 map refined into 4 x 4 cells of the same values: the data map's measurement is the
// fine map's own.
TEST_F(Runner, TheDataMapGivesTheMeasurement) {
    write("coarse.txt", "1 1.5\n1 1\n");
    write("fine.txt", "1 1 1.5 1.5\n1 1 1.5 1.5\n1 1 1 1\n1 1 1 1\n");
    const std::string options = " --model physical --method none --seed 3 --snr 30";
    const Outcome fromDataMap = run("coarse.txt --data-map fine.txt --field a.csv" + options);
    const Outcome fromFine = run("fine.txt --field b.csv" + options);
    ASSERT_EQ(fromDataMap.status, 0) << fromDataMap.output;
    ASSERT_EQ(fromFine.status, 0) << fromFine.output;
    EXPECT_EQ(read("a.csv"), read("b.csv"));
}

TEST_F(Runner, InvertsOnTheMapsMeshFromAFinerDataMap) {
    write("coarse.txt", "1 1 1 1\n1 1.5 1.5 1\n1 1.5 1.5 1\n1 1 1 1\n");
    std::string fine;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            fine += (i >= 2 && i < 6 && j >= 2 && j < 6) ? "1.5 " : "1 ";
        }
        fine += "\n";
    }
    write("fine.txt", fine);
    const Outcome o =
        run("coarse.txt --data-map fine.txt --model physical --method gauss-newton --iterations 4 "
            "--receivers 16 --incidences 8 --seed 1 --out r.txt");
    ASSERT_EQ(o.status, 0) << o.output;
    const std::regex summary(
        "iterations: \\d+\nobjective: \\S+\ndata misfit \\S+ %, permittivity error \\S+ % "
        "\\(object \\S+ %, background \\S+ %\\)\nobject: position error \\S+ wavelengths, "
        "shape error \\S+ %\n$");
    EXPECT_TRUE(std::regex_search(o.output, summary)) << o.output;
    const std::string out = read("r.txt");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
}

// A synthesised run's measurement, inverted from its file with the same settings, gives the same
// map bit for bit; the data run prints each frequency's misfit.
TEST_F(Runner, AMeasurementFileInvertsToTheRunsOwnMap) {
    write("map.txt", "1 1 1 1\n1 2.5 2.5 1\n1 2.5 2 1\n1 1 1 1\n");
    const Outcome synthesised =
        run("map.txt --model physical --method gauss-newton --frequencies 3e9,1.5e9 --side 0.1 "
            "--radius 0.3 --tx-radius 0.35 --incidences 6 --receivers 12 --iterations 4 --snr 30 "
            "--seed 7 --field f.csv --out a.txt");
    ASSERT_EQ(synthesised.status, 0) << synthesised.output;
    EXPECT_EQ(read("f.csv").substr(0, 52), "frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im\n");
    const Outcome inverted =
        run("--data f.csv --mesh 4 --side 0.1 --iterations 4 --snr 30 --out b.txt --truth "
            "map.txt");
    ASSERT_EQ(inverted.status, 0) << inverted.output;
    EXPECT_EQ(read("a.txt"), read("b.txt"));
    EXPECT_TRUE(std::regex_search(inverted.output,
                                  std::regex("1.5 GHz: data misfit \\S+ %\n3 GHz: data misfit "
                                             "\\S+ %\npermittivity error")))
        << inverted.output;
}

// So also in TE, for each method that has a TE form: the synthesised run measures the TE field of
// the map, and its file inverted as TE data gives the run's map bit for bit.
class ATeMeasurementFile : public Runner, public ::testing::WithParamInterface<const char*> {};

TEST_P(ATeMeasurementFile, InvertsToTheRunsOwnMap) {
    write("map.txt", "1 1 1 1\n1 2.5 2.5 1\n1 2.5 2 1\n1 1 1 1\n");
    const std::string method = std::string(" --method ") + GetParam();
    const std::string scene =
        " --frequencies 3e9,1.5e9 --side 0.1 --radius 0.3 --tx-radius 0.35 --incidences 6 "
        "--receivers 12 --iterations 4 --snr 30 --seed 7";
    const Outcome te = run("map.txt --model physical --polarisation te --field te.csv --out a.txt" +
                           method + scene);
    ASSERT_EQ(te.status, 0) << te.output;
    EXPECT_NE(te.output.find("polarisation: TE, the electric field along the receivers' circle\n"),
              std::string::npos)
        << te.output;
    EXPECT_TRUE(std::regex_search(te.output, std::regex("data misfit \\S+ %, permittivity error")))
        << te.output;
    const Outcome tm = run("map.txt --model physical --method none --field tm.csv" + scene);
    ASSERT_EQ(tm.status, 0) << tm.output;
    EXPECT_NE(read("te.csv"), read("tm.csv"));
    const Outcome inverted =
        run("--data te.csv --polarisation te --mesh 4 --side 0.1 --iterations 4 --snr 30 --out "
            "b.txt" +
            method);
    ASSERT_EQ(inverted.status, 0) << inverted.output;
    EXPECT_EQ(read("a.txt"), read("b.txt"));
}

// The methods that invert TE data, and each one's name as a test's, without its hyphens.
const char* const kTeMethods[] = {"gauss-newton", "dbim", "csi", "mr-csi"};

std::string methodTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Methods, ATeMeasurementFile, ::testing::ValuesIn(kTeMethods),
                         methodTestName);

// A TM file and the TE file of the same target (--data-te) inverted together by each method that
// takes both: the misfits of both polarisations, TM's first, and a map of the run's mesh whose
// largest cell is the target's, not the one that the TM file alone gives.
class BothPolarisationsFiles : public Runner, public ::testing::WithParamInterface<const char*> {};

TEST_P(BothPolarisationsFiles, InvertTogether) {
    write("map.txt", "1 1 1 1\n1 2.5 2.5 1\n1 2.5 2 1\n1 1 1 1\n");
    const std::string scene =
        " --frequencies 3e9,1.5e9 --side 0.1 --radius 0.3 --tx-radius 0.35 --incidences 6 "
        "--receivers 12 --snr 30 --seed 7 --method none";
    ASSERT_EQ(run("map.txt --model physical --field tm.csv" + scene).status, 0);
    ASSERT_EQ(run("map.txt --model physical --polarisation te --field te.csv" + scene).status, 0);
    const std::string method = std::string(" --method ") + GetParam();
    const std::string inversion = " --mesh 4 --side 0.1 --iterations 20 --snr 30" + method;
    const Outcome both = run("--data tm.csv --data-te te.csv --out both.txt" + inversion);
    ASSERT_EQ(both.status, 0) << both.output;
    EXPECT_TRUE(std::regex_search(
        both.output, std::regex("1.5 GHz: data misfit \\S+ %\n3 GHz: data misfit \\S+ %\n1.5 "
                                "GHz \\(TE\\): data misfit \\S+ %\n3 GHz \\(TE\\): data misfit")))
        << both.output;
    ASSERT_EQ(run("--data tm.csv --out tm.txt" + inversion).status, 0);
    EXPECT_NE(read("both.txt"), read("tm.txt"));
    std::string cells = read("both.txt");
    std::replace(cells.begin(), cells.end(), ',', ' ');
    std::istringstream in(cells);
    const std::vector<double> map{std::istream_iterator<double>(in), {}};
    ASSERT_EQ(map.size(), 16u);
    const auto largest = std::max_element(map.begin(), map.end()) - map.begin();
    EXPECT_TRUE(largest == 5 || largest == 6 || largest == 9 || largest == 10) << largest;
}

INSTANTIATE_TEST_SUITE_P(Methods, BothPolarisationsFiles, ::testing::ValuesIn(kTeMethods),
                         methodTestName);

// So also when the hop inverts its low frequency on a coarser mesh (1 GHz on 16 x 16 of the 20 x 20
// cells) and the field has no noise, which the data run finds too small to estimate.
TEST_F(Runner, ACoarseHopsMeasurementFileInvertsToTheRunsOwnMap) {
    std::string map;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            map += std::hypot(x - 8.5, y - 10.5) < 5 ? "2 " : "1 ";
        }
        map += "\n";
    }
    write("map.txt", map);
    const Outcome synthesised =
        run("map.txt --model physical --method gauss-newton --frequencies 1e9,3e9 --side 0.1 "
            "--radius 0.3 --tx-radius 0.35 --incidences 8 --receivers 16 --iterations 3 "
            "--field f.csv --out a.txt");
    ASSERT_EQ(synthesised.status, 0) << synthesised.output;
    const Outcome inverted = run("--data f.csv --mesh 20 --side 0.1 --iterations 3 --out b.txt");
    ASSERT_EQ(inverted.status, 0) << inverted.output;
    EXPECT_EQ(read("a.txt"), read("b.txt"));
    EXPECT_EQ(inverted.output.find("noise level"), std::string::npos) << inverted.output;
}

// A small file in the laboratory layout of 2001, without its header: 4 transmitters (every 90
// degrees on 0.72 m), each with the 49 receivers from 60 to 300 degrees away of the 72 on 0.76 m,
// at 3 GHz; the field of a cylinder of radius 6 mm and eps 1.3 at (10, -10) mm in the first-order
// approximation, each transmitter's fields through a factor of its own.
std::string smallLaboratoryRows() {
    using std::numbers::pi;
    using cd = std::complex<double>;
    const double k0 = 2 * pi * 3e9 / 299792458.0;
    const auto hankel = [](double x) {
        return cd(std::cyl_bessel_j(0.0, x), -std::cyl_neumann(0.0, x));
    };
    const double cx = 0.01, cy = -0.01, strength = k0 * k0 * 0.3 * pi * 0.006 * 0.006;
    std::string text;
    for (int t = 0; t < 4; ++t) {
        const double tx = 0.72 * std::cos(pi * t / 2), ty = 0.72 * std::sin(pi * t / 2);
        const cd factor = std::polar(0.5 + 0.2 * t, 0.4 * t);
        for (int r = 0; r < 72; ++r) {
            const int apart = (5 * r - 90 * t + 720) % 360;
            if (apart < 60 || apart > 300) {
                continue;
            }
            const double x = 0.76 * std::cos(2 * pi * r / 72), y = 0.76 * std::sin(2 * pi * r / 72);
            const cd incident = factor * hankel(k0 * std::hypot(x - tx, y - ty));
            const cd scattered = factor * strength * hankel(k0 * std::hypot(cx - tx, cy - ty)) *
                                 cd(0, -0.25) * hankel(k0 * std::hypot(x - cx, y - cy));
            const cd total = incident + scattered;
            char row[200];
            std::snprintf(row, sizeof row, "%3d %4d %4d %15.6E %15.6E %15.6E %15.6E\n", t + 1,
                          r + 1, 3, total.real(), total.imag(), incident.real(), incident.imag());
            text += row;
        }
    }
    return text;
}

// A header as the laboratory's might read.
const char* const kLaboratoryHeader =
    "Institut Fresnel, Marseille: 2-D scattering measurements\n"
    "Target: one dielectric cylinder, radius 6 mm, eps 1.3\n"
    "Polarisation: TM\n"
    "Transmitters: 4, every 90 degrees on a circle of 0.72 m\n"
    "Receivers: 72 positions every 5 degrees on a circle of 0.76 m\n"
    "Measured: 60 to 300 degrees from the transmitter\n"
    "Frequency: 3 GHz\n"
    "Time dependence: exp(j omega t)\n"
    "Columns: transmitter, receiver, frequency (GHz), total field, incident field\n"
    "Tx Rx Freq Re(Etot) Im(Etot) Re(Einc) Im(Einc)\n";

// The file with its header and the same file without it invert to the same map, byte for byte;
// both runs print the layout that the file settles.
TEST_F(Runner, AFresnelFileWithItsHeaderOrWithoutGivesTheSameMap) {
    write("headed.txt", kLaboratoryHeader + smallLaboratoryRows());
    write("bare.txt", smallLaboratoryRows());
    const std::string options = " --data-format fresnel --mesh 8 --side 0.1 --iterations 2 ";
    const Outcome headed = run("--data headed.txt" + options + "--out headed-eps.txt");
    const Outcome bare = run("--data bare.txt" + options + "--out bare-eps.txt");
    ASSERT_EQ(headed.status, 0) << headed.output;
    ASSERT_EQ(bare.status, 0) << bare.output;
    EXPECT_FALSE(read("bare-eps.txt").empty());
    EXPECT_EQ(read("headed-eps.txt"), read("bare-eps.txt"));
    EXPECT_EQ(headed.output.rfind("layout: 4 transmitters on 0.72 m, 72 receiver positions on "
                                  "0.76 m, 49 measured per transmitter\niterations: 2\n",
                                  0),
              0u)
        << headed.output;
    EXPECT_EQ(headed.output, bare.output);
}

// The layout options over what the file settles, one by one; a file that fits neither campaign is
// told which of them to give.
struct LayoutRun {
    const char* name;
    const char* rows;  // nullptr: the small laboratory file
    const char* options;
    int status;
    const char* start;  // of the output
};

void PrintTo(const LayoutRun& r, std::ostream* os) {
    *os << r.name;
}

class TheLayoutOfAFresnelFile : public Runner, public ::testing::WithParamInterface<LayoutRun> {};

TEST_P(TheLayoutOfAFresnelFile, IsTheFilesOrTheOptions) {
    write("f.txt", GetParam().rows != nullptr ? GetParam().rows : smallLaboratoryRows());
    const Outcome o = run(std::string("--data f.txt --data-format fresnel --mesh 4 --side 0.1 "
                                      "--iterations 2 ") +
                          GetParam().options);
    EXPECT_EQ(o.status, GetParam().status) << o.output;
    EXPECT_EQ(o.output.rfind(GetParam().start, 0), 0u) << o.output;
}

// Transmitter 1 measured by 3 receivers of 400, one of them facing it.
const char* const kBeyondBothCampaigns =
    "1 1 3 0.1 0.2 0.3 0.4\n1 201 3 0.1 0.2 0.3 0.4\n1 400 3 0.1 0.2 0.3 0.4\n";

INSTANTIATE_TEST_SUITE_P(
    Options, TheLayoutOfAFresnelFile,
    ::testing::Values(
        // Turned to every 45 degrees, the transmitters face no receiver but the first.
        LayoutRun{"Transmitters", nullptr, "--transmitters 8 --calibration least-squares", 0,
                  "layout: 8 transmitters on 0.72 m (4 in the file), 72 receiver positions on "
                  "0.76 m, 49 measured per transmitter\n"},
        LayoutRun{"Receivers", nullptr, "--receivers 80", 0,
                  "layout: 4 transmitters on 0.72 m, 80 receiver positions on 0.76 m, 49 "
                  "measured per transmitter\n"},
        LayoutRun{"Radii", nullptr, "--tx-radius 0.7 --rx-radius 0.8", 0,
                  "layout: 4 transmitters on 0.7 m, 72 receiver positions on 0.8 m, 49 measured "
                  "per transmitter\n"},
        LayoutRun{"TooFewReceivers", nullptr, "--receivers 60", 2,
                  "f.txt:49:7: '61' is not a receiver from 1 to 60\n"},
        LayoutRun{"FitsNeither", kBeyondBothCampaigns, "", 2,
                  "f.txt:3:3: receiver 400 fits neither of the laboratory's layouts (receivers up "
                  "to 72 in 2001, up to 360 in 2005); give --receivers, --tx-radius and "
                  "--rx-radius\n"},
        LayoutRun{"FitsNeitherWithSomeGiven", kBeyondBothCampaigns,
                  "--receivers 400 --tx-radius 1.2", 2,
                  "f.txt:3:3: receiver 400 fits neither of the laboratory's layouts (receivers up "
                  "to 72 in 2001, up to 360 in 2005); give --rx-radius\n"},
        LayoutRun{"FitsNeitherWithEverythingGiven", kBeyondBothCampaigns,
                  "--receivers 400 --tx-radius 1.2 --rx-radius 1.3", 0,
                  "layout: 1 transmitter on 1.2 m, 400 receiver positions on 1.3 m, 3 measured "
                  "per transmitter\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The closed-form images: an indicator map for the linear sampling method, whose largest cell is
// 1, and a backpropagated map within the bounds.
TEST_F(Runner, TheClosedFormMethodsWriteTheirMaps) {
    write("map.txt", "1 1 1 1\n1 3 3 1\n1 3 3 1\n1 1 1 1\n");
    const Outcome lsm = run("map.txt --model physical --method lsm --out lsm.txt");
    ASSERT_EQ(lsm.status, 0) << lsm.output;
    EXPECT_NE(lsm.output.find("linear sampling: an indicator map"), std::string::npos);
    const Outcome bp = run("map.txt --model physical --method backpropagation --out bp.txt");
    ASSERT_EQ(bp.status, 0) << bp.output;
    EXPECT_NE(bp.output.find("backpropagation: closed form"), std::string::npos);
    const auto cellsOf = [this](const char* name) {
        std::string text = read(name);
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream in(text);
        return std::vector<double>{std::istream_iterator<double>(in), {}};
    };
    const std::vector<double> indicator = cellsOf("lsm.txt"), eps = cellsOf("bp.txt");
    ASSERT_EQ(indicator.size(), 16u);
    ASSERT_EQ(eps.size(), 16u);
    EXPECT_EQ(*std::max_element(indicator.begin(), indicator.end()), 1.0);
    EXPECT_GT(*std::min_element(indicator.begin(), indicator.end()), 0.0);
    EXPECT_GE(*std::min_element(eps.begin(), eps.end()), 1.0);
    EXPECT_GT(*std::max_element(eps.begin(), eps.end()), 1.0);
    EXPECT_LE(*std::max_element(eps.begin(), eps.end()), 4.0);
    // Two frequencies: the linear sampling method combines their indicators, backpropagation
    // takes one.
    const Outcome two =
        run("map.txt --model physical --method lsm --frequencies 3e9,6e9 --out "
            "lsm2.txt --image lsm2.png");
    ASSERT_EQ(two.status, 0) << two.output;
    const std::vector<double> combined = cellsOf("lsm2.txt");
    ASSERT_EQ(combined.size(), 16u);
    EXPECT_EQ(*std::max_element(combined.begin(), combined.end()), 1.0);
    EXPECT_GT(*std::min_element(combined.begin(), combined.end()), 0.0);
    EXPECT_FALSE(read("lsm2.png").empty());
    const Outcome bpTwo =
        run("map.txt --model physical --method backpropagation --frequencies 3e9,6e9");
    EXPECT_NE(bpTwo.status, 0);
    EXPECT_NE(bpTwo.output.find("backpropagation takes one frequency"), std::string::npos)
        << bpTwo.output;
}

// A device, a pipe or a directory is refused before anything is read from it.
TEST_F(Runner, RefusesAFileThatIsNotARegularFile) {
    for (const char* args :
         {"/dev/zero", "--model physical --method gauss-newton --data-map /dev/zero",
          "--data /dev/zero --mesh 8 --side 0.1"}) {
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.output.find("/dev/zero: cannot be read: it is not a regular file"),
                  std::string::npos)
            << o.output;
    }
}

TEST_F(Runner, HelpExplainsEveryOption) {
    const Outcome o = run("--help");
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--iterations",   "--wavelength", "--receivers",      "--incidences", "--seed",
          "--snr",          "--method",     "--regularization", "--lambda",     "--out",
          "--image",        "--history",    "--verbose",        "--model",      "--side",
          "--radius",       "--upper",      "--data-map",       "--field",      "--frequencies",
          "--joint",        "--data",       "--data-format",    "--mesh",       "--centre",
          "--transmitters", "--rx-radius",  "--truth",          "--tx-radius",  "--sigma-map",
          "--lossy",        "--upper-loss", "--out-sigma",      "--table",      "--repeat"}) {
        EXPECT_NE(o.output.find(option), std::string::npos) << option;
    }
    for (const char* method : {"search:", "gauss-newton:", "dbim:", "backpropagation:", "born:",
                               "bim:", "csi:", "mr-csi:", "som:", "lsm:"}) {
        EXPECT_NE(o.output.find(method), std::string::npos) << method;
    }
}

// The fields of a CSV line.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

// A comparison's rows are what single runs of the same methods on the same seed print, and its
// picture holds the truth and every method.
TEST_F(Runner, AComparisonTabulatesWhatSingleRunsGive) {
    write("map.txt",
          "1 1 1 1 1 1\n1 1 2 2 1 1\n1 1 2 2 1 1\n1 1 1 1 1 1\n1 1 1 1 1 1\n"
          "1 1 1 1 1 1\n");
    const std::string scene = "map.txt --model physical --iterations 5 --seed 4 --snr 30 ";
    const Outcome all = run(scene + "--method gauss-newton,csi,som --table t.csv --image m.png");
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_NE(all.output.find("method           runs  iterations"), std::string::npos)
        << all.output;
    std::istringstream table(read("t.csv"));
    std::string header;
    std::getline(table, header);
    EXPECT_EQ(fieldsOf(header).size(), 18u);
    EXPECT_EQ(header.substr(0, 39), "method,runs,iterations,iterations_sd,se");
    for (const char* method : {"gauss-newton", "csi", "som"}) {
        std::string line;
        ASSERT_TRUE(std::getline(table, line));
        const std::vector<std::string> row = fieldsOf(line);
        ASSERT_EQ(row.size(), 18u) << line;
        EXPECT_EQ(row[0], method);
        EXPECT_EQ(row[1], "1");
        const Outcome one = run(scene + "--method " + method);
        ASSERT_EQ(one.status, 0) << one.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(one.output, m,
                                      std::regex("iterations: (\\d+)\n[\\s\\S]*permittivity error "
                                                 "(\\S+) %[\\s\\S]*shape error (\\S+) %")))
            << one.output;
        EXPECT_EQ(std::stod(row[2]), std::stod(m[1])) << method;
        char error[32], shape[32];
        std::snprintf(error, sizeof error, "%.3g", std::stod(row[8]));
        std::snprintf(shape, sizeof shape, "%.3g", std::stod(row[16]));
        EXPECT_EQ(std::string(error), m[2]) << method;
        EXPECT_EQ(std::string(shape), m[3]) << method;
    }
    EXPECT_FALSE(read("m.png").empty());
}

// Repeated over noise draws, a method's errors spread.
TEST_F(Runner, RepeatsReportTheSpreadOverNoiseDraws) {
    write("map.txt", "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n");
    const Outcome o =
        run("map.txt --model physical --method csi --iterations 5 --seed 4 --snr 10 "
            "--repeat 3 --table t.csv");
    ASSERT_EQ(o.status, 0) << o.output;
    std::istringstream table(read("t.csv"));
    std::string line;
    std::getline(table, line);
    std::getline(table, line);
    const std::vector<std::string> row = fieldsOf(line);
    ASSERT_EQ(row.size(), 18u) << line;
    EXPECT_EQ(row[1], "3");
    EXPECT_GT(std::stod(row[9]), 0.0) << line;  // the error's spread
    EXPECT_NE(o.output.find("+-"), std::string::npos) << o.output;
}

// The file's other methods: CSI hops through both frequencies; backpropagation images one and
// has no misfit to print; a comparison's rows are what single runs of the file give.
TEST_F(Runner, AMeasurementFileTakesTheOtherMethodsAndTheirComparison) {
    write("map.txt", "1 1 1 1\n1 2.5 2.5 1\n1 2.5 2 1\n1 1 1 1\n");
    ASSERT_EQ(run("map.txt --model physical --method none --frequencies 3e9,1.5e9 --side 0.1 "
                  "--radius 0.3 --tx-radius 0.35 --incidences 6 --receivers 12 --snr 30 "
                  "--seed 7 --field f.csv")
                  .status,
              0);
    const std::string data = "--data f.csv --mesh 4 --side 0.1 --iterations 20 ";
    const Outcome csi = run(data + "--method csi --truth map.txt");
    ASSERT_EQ(csi.status, 0) << csi.output;
    EXPECT_TRUE(std::regex_search(
        csi.output, std::regex("iterations: 40\n1.5 GHz: data misfit \\S+ %\n3 GHz: data misfit "
                               "\\S+ %\npermittivity error")))
        << csi.output;
    const Outcome image = run(data + "--method backpropagation --frequencies 3e9 --out bp.txt");
    ASSERT_EQ(image.status, 0) << image.output;
    EXPECT_NE(image.output.find("backpropagation: closed form"), std::string::npos);
    EXPECT_EQ(image.output.find("data misfit"), std::string::npos) << image.output;
    EXPECT_FALSE(read("bp.txt").empty());
    const Outcome bothBp = run(data + "--method backpropagation --out bp.txt");
    EXPECT_EQ(bothBp.status, 2);
    EXPECT_NE(bothBp.output.find("korvane-invert: --data: backpropagation takes one frequency"),
              std::string::npos)
        << bothBp.output;
    // The linear sampling method combines the two frequencies' indicators into one.
    const Outcome lsm = run(data + "--method lsm --out lsm.txt --image lsm.png");
    ASSERT_EQ(lsm.status, 0) << lsm.output;
    EXPECT_NE(lsm.output.find("linear sampling: an indicator map"), std::string::npos);
    std::string indicator = read("lsm.txt");
    std::replace(indicator.begin(), indicator.end(), ',', ' ');
    std::istringstream cells(indicator);
    const std::vector<double> values{std::istream_iterator<double>(cells), {}};
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1.0);
    EXPECT_GT(*std::min_element(values.begin(), values.end()), 0.0);
    EXPECT_FALSE(read("lsm.png").empty());

    const Outcome all =
        run(data + "--method gauss-newton,csi --truth map.txt --table t.csv --image m.png");
    ASSERT_EQ(all.status, 0) << all.output;
    std::istringstream table(read("t.csv"));
    std::string line;
    std::getline(table, line);
    for (const char* method : {"gauss-newton", "csi"}) {
        ASSERT_TRUE(std::getline(table, line));
        const std::vector<std::string> row = fieldsOf(line);
        ASSERT_EQ(row.size(), 18u) << line;
        EXPECT_EQ(row[0], method);
        const Outcome one = run(data + "--method " + method + " --truth map.txt");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(one.output, m,
                                      std::regex("iterations: (\\d+)\n[\\s\\S]*permittivity error "
                                                 "(\\S+) %")))
            << one.output;
        EXPECT_EQ(std::stod(row[2]), std::stod(m[1])) << method;
        char error[32];
        std::snprintf(error, sizeof error, "%.3g", std::stod(row[8]));
        EXPECT_EQ(std::string(error), m[2]) << method;
    }
    EXPECT_FALSE(read("m.png").empty());

    // Without --iterations each method of the comparison takes its own a frequency: CSI all of
    // its 200, Gauss-Newton at most its 5.
    ASSERT_EQ(
        run("--data f.csv --mesh 4 --side 0.1 --method gauss-newton,csi --table own.csv").status,
        0);
    std::istringstream own(read("own.csv"));
    std::getline(own, line);
    ASSERT_TRUE(std::getline(own, line));
    EXPECT_LE(std::stod(fieldsOf(line)[2]), 10) << line;
    ASSERT_TRUE(std::getline(own, line));
    EXPECT_EQ(std::stod(fieldsOf(line)[2]), 400) << line;
}

// The fields of the last row of a history file.
std::vector<std::string> lastRowOf(const std::string& history) {
    std::istringstream in(history);
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
    }
    return fieldsOf(last);
}

// The header line of a history file, below its seed.
std::string headerOf(const std::string& history) {
    const std::size_t start = history.find('\n') + 1;
    return history.substr(start, history.find('\n', start) - start);
}

std::string threeDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

const char* const kHistoryWithErrors =
    "iteration,misfit,penalty,lambda,objective,error,position_error,shape_error";

// An 8 x 8 map of a block and a cell apart, which two iterations place and shape with errors
// above 0.
const char* const kBlockAndCell =
    "1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 3 3 3 1 1 1 1\n1 3 3 3 1 1 1 1\n"
    "1 3 3 3 1 1 1 1\n1 1 1 1 1 3 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n";

// A synthesised run knows the true map: each iteration's row tells how far its map is from it,
// and the last row's errors are those the runner prints for the map it writes.
class TheHistoryOfASynthesisedRun : public Runner,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(TheHistoryOfASynthesisedRun, EndsWithTheErrorsTheRunnerPrints) {
    write("map.txt", kBlockAndCell);
    const Outcome o = run(std::string("map.txt --model physical --seed 2 --snr 30 --iterations 2 "
                                      "--history h.csv --method ") +
                          GetParam());
    ASSERT_EQ(o.status, 0) << o.output;
    const std::string history = read("h.csv");
    EXPECT_EQ(headerOf(history), kHistoryWithErrors);
    const std::vector<std::string> row = lastRowOf(history);
    ASSERT_EQ(row.size(), 8u) << history;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.output, m,
                                  std::regex("permittivity error (\\S+) %[\\s\\S]*position error "
                                             "(\\S+) wavelengths, shape error (\\S+) %")))
        << o.output;
    EXPECT_EQ(threeDigits(100 * std::stod(row[5])), m[1]);
    EXPECT_EQ(threeDigits(std::stod(row[6])), m[2]);
    EXPECT_EQ(threeDigits(100 * std::stod(row[7])), m[3]);
}

INSTANTIATE_TEST_SUITE_P(Methods, TheHistoryOfASynthesisedRun,
                         ::testing::Values("gauss-newton", "csi"), [](const auto& info) {
                             return std::string(info.index == 0 ? "GaussNewton" : "Csi");
                         });

// A measurement file of the physical model, synthesised from the block and the cell.
class ADataRun : public Runner {
  protected:
    void SetUp() override {
        Runner::SetUp();
        write("map.txt", kBlockAndCell);
        ASSERT_EQ(run("map.txt --model physical --method none --side 0.1 --radius 0.3 "
                      "--incidences 6 --receivers 12 --snr 30 --seed 3 --field f.csv")
                      .status,
                  0);
    }
    static constexpr const char* kData = "--data f.csv --mesh 8 --side 0.1 --iterations 2 ";
};

// A measurement file's history has the errors only when --truth gives the true map.
struct DataHistory {
    const char* options;
    const char* header;
};

class TheHistoryOfADataRun : public ADataRun, public ::testing::WithParamInterface<DataHistory> {};

TEST_P(TheHistoryOfADataRun, HasTheErrorsOnlyWithATruth) {
    const Outcome o = run(std::string(kData) + "--history h.csv " + GetParam().options);
    ASSERT_EQ(o.status, 0) << o.output;
    const std::string history = read("h.csv");
    EXPECT_EQ(headerOf(history), GetParam().header);
    EXPECT_EQ(lastRowOf(history).size(), fieldsOf(GetParam().header).size()) << history;
}

INSTANTIATE_TEST_SUITE_P(
    Truths, TheHistoryOfADataRun,
    ::testing::Values(DataHistory{"", "iteration,misfit,penalty,lambda,objective"},
                      DataHistory{"--method csi", "iteration,misfit,penalty,lambda,objective"},
                      DataHistory{"--truth map.txt", kHistoryWithErrors},
                      DataHistory{"--truth map.txt --method csi", kHistoryWithErrors}),
    [](const auto& info) {
        return std::string(info.index % 2 == 0 ? "GaussNewton" : "Csi") +
               (info.index < 2 ? "WithoutTruth" : "WithTruth");
    });

// With --truth the last row's errors are those a comparison tabulates for the same method's map,
// the position in metres.
TEST_F(ADataRun, HistoryEndsWithTheErrorsOfTheComparisonTable) {
    const Outcome one = run(std::string(kData) + "--truth map.txt --history h.csv");
    ASSERT_EQ(one.status, 0) << one.output;
    const Outcome table =
        run(std::string(kData) + "--truth map.txt --method gauss-newton --table t.csv");
    ASSERT_EQ(table.status, 0) << table.output;
    const std::vector<std::string> metrics = lastRowOf(read("t.csv"));
    const std::vector<std::string> row = lastRowOf(read("h.csv"));
    ASSERT_EQ(metrics.size(), 18u);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_DOUBLE_EQ(100 * std::stod(row[5]), std::stod(metrics[8]));
    EXPECT_DOUBLE_EQ(std::stod(row[6]), std::stod(metrics[14]));
    EXPECT_DOUBLE_EQ(100 * std::stod(row[7]), std::stod(metrics[16]));
}

}  // namespace
