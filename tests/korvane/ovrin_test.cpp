// The inversion driver: its stop tests, best tracking, progress file and summary, and a whole
// run against a reference driver made of the literal routines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "korvane/routines/ovrin.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a private runtime directory of its own, so the progress file is its own too.
class Driver : public Started {
  protected:
    // The directory name joins the process id and the test's name, so test processes running side
    // by side don't share a progress file. A parameterised test's name holds a slash, as in
    // AWholeRunMatchesTheLiteralRoutines/0, so the path can be nested and needs
    // create_directories.
    void SetUp() override {
        Started::SetUp();
        runtime_ = fs::temp_directory_path() /
                   ("korvane-driver-test-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(runtime_);
        fs::create_directories(runtime_);
        // Mode 0700 whatever the umask, as the XDG specification demands of a runtime directory.
        fs::permissions(runtime_, fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string before setenv, which may invalidate the pointer from getenv. An
        // empty optional records that the variable was unset, so TearDown removes it rather than
        // leaving it empty.
        oldRuntime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(runtime_);
        Started::TearDown();
    }
    fs::path progressFile() const { return runtime_ / "korvane" / "ovrin_tmp_best.dat"; }

    fs::path runtime_;
    std::optional<std::string> oldRuntime_;
};

// A clock that advances by a fixed step at every reading.
struct SteppingClock {
    double step;
    double now = 0;
    // Steps before it returns, so the first reading is one step, not 0. The count lives in the
    // object, so a copy goes on by itself from where it was made.
    double operator()() { return now += step; }
};

std::vector<double> readDoubles(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The division drops a trailing part of a double, so the copy stays within both buffers; the
    // check below then reports such a file. A file that can't be opened gives an empty vector.
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    EXPECT_EQ(bytes.size() % sizeof(double), 0u);
    return values;
}

TEST_F(Driver, TwoIterationsRunOneGenerationAndReturnTheBestInitialCandidate) {
    InjectedStream stream({0.9, 0.5, 0.2, 0.7, 0.1, 0.3});
    std::ostringstream log;
    const RowVectorXd ret = ovrin(3, 0.25, blockMap(3), 2, 25, {.log = &log});
    // The initial population draws 10 x 9 numbers column-major; move draws 90 more after it.
    EXPECT_EQ(stream.draws(), 180u);
    EXPECT_EQ(ret.size(), 9);
    EXPECT_NE(log.str().find("i = 2\n"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("ret =\n"), std::string::npos);
}

// With nIter = 1 the test i < nIter fails at once: the best value keeps its starting 1000 and no
// best element is ever assigned. The log is compared after the catch because the summary must
// already be out when the error is raised.
TEST_F(Driver, OneIterationRunsNoGenerationAndRaisesTheUndefinedBestElement) {
    std::ostringstream log;
    try {
        ovrin(2, 0.25, blockMap(2), 1, 25, {.log = &log});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"globle_best_element\" is undefined"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(log.str(), "i = 1\n\ngloble_best_value = 1000\n\n");
}

// Twenty iterations at 0.001 s a reading stay far below the two readings of 0.6 s that bring a
// write due in the next test.
TEST_F(Driver, AShortRunWritesNoProgressFile) {
    ovrin(3, 0.25, blockMap(3), 20, 25, {.cputime = SteppingClock{0.001}});
    EXPECT_FALSE(fs::exists(progressFile()));
}

TEST_F(Driver, ALongRunWritesTheBestMapInTheCellOrder) {
    // Every reading of the clock is 0.6 s later: a write at every second generation.
    std::ostringstream log;
    const RowVectorXd ret =
        ovrin(4, 0.25, blockMap(4), 7, 25, {.cputime = SteppingClock{0.6}, .log = &log});
    ASSERT_TRUE(fs::is_regular_file(progressFile()));
    const std::vector<double> written = readDoubles(progressFile());
    // Fatal on a mismatch, because the Map below reads 16 doubles without checking the vector's
    // size.
    ASSERT_EQ(written.size(), 16u);
    // The last generation (6) writes, so the file holds the final best map.
    EXPECT_EQ(Eigen::Map<const RowVectorXd>(written.data(), 16), ret);
}

TEST_F(Driver, AFailedWriteIsSkippedAndTheRunGoesOn) {
    fs::create_directories(progressFile());  // a directory where the file should be
    const RowVectorXd ret = ovrin(2, 0.25, blockMap(2), 6, 25, {.cputime = SteppingClock{2}});
    EXPECT_EQ(ret.size(), 4);
    EXPECT_TRUE(fs::is_directory(progressFile()));
}

TEST_F(Driver, AProgressWriteReplacesAPlantedLinkWithoutFollowingIt) {
    fs::create_directories(progressFile().parent_path());
    fs::permissions(progressFile().parent_path(), fs::perms::owner_all);
    const fs::path victim = runtime_ / "victim";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // run starts.
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, progressFile());
    ovrin(2, 0.25, blockMap(2), 4, 25, {.cputime = SteppingClock{2}});
    std::ifstream in(victim);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    // This check must stand beside the size check: is_symlink looks at the entry itself, while
    // file_size follows a link and would accept a 32-byte target.
    EXPECT_FALSE(fs::is_symlink(progressFile()));
    EXPECT_EQ(fs::file_size(progressFile()), 4 * sizeof(double));
}

TEST_F(Driver, TheCallersInputsAreUnchanged) {
    Handle nMesh = scalar(2), wl = scalar(0.25), map = makeArray(blockMap(2)), nIter = scalar(3),
           m = scalar(25), tmp = makeArray(2, 2, {7, 8, 9, 10});
    Handle ret(mlfOvrin(nMesh.get(), wl.get(), map.get(), nIter.get(), m.get(), tmp.get()));
    EXPECT_EQ(mxGetM(ret.get()), 1u);
    EXPECT_EQ(mxGetN(ret.get()), 4u);
    // makeArray takes its values column by column and Eigen's comma list goes row by row, so 7, 8,
    // 9, 10 reads here as 7, 9, 8, 10.
    EXPECT_EQ(realOf(tmp.get()), (MatrixXd(2, 2) << 7, 9, 8, 10).finished());
    EXPECT_EQ(realOf(map.get()), blockMap(2));
    EXPECT_EQ(realOf(nIter.get())(0, 0), 3.0);
}

TEST_F(Driver, StopsByTheThresholdWhenACandidateHitsTheTrueMapAtTheBounds) {
    struct Case {
        double value;
        // The i left after the loop, one past the generation that found the map. For the 4s,
        // generations 1, 2 and 3 hold 1, 2.5 and 4, so i ends at 4.
        double finalI;
    };
    // With u = 2^-1000 every initial cell is 1 + 3u = 1 exactly and every move goes up by the
    // full scale, clipped at 4: all 1s match at once; all 4s after 2.5 and then 4.
    for (const Case& c : {Case{1.0, 2}, Case{4.0, 4}}) {
        InjectedStream stream({0x1.0p-1000});
        std::ostringstream log;
        const RowVectorXd ret =
            ovrin(3, 0.25, MatrixXd::Constant(3, 3, c.value), 2000, 25, {.log = &log});
        EXPECT_EQ(ret, RowVectorXd::Constant(9, c.value));
        EXPECT_NE(log.str().find("i = " + std::to_string(static_cast<int>(c.finalI)) + "\n"),
                  std::string::npos)
            << log.str();
        const auto at = log.str().find("globle_best_value = ");
        ASSERT_NE(at, std::string::npos);
        // 20 is the length of "globle_best_value = ". The limit is far below the loop's own
        // 0.0001, so a map that is merely close doesn't pass.
        EXPECT_LT(std::stod(log.str().substr(at + 20)), 1e-20) << log.str();
    }
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// The driver's loop written plainly over the literal exported routines, one escat per candidate.
struct ReferenceRun {
    RowVectorXd ret;
    double i;
    double globleBestValue;
};

// Sets up the geometry, gets the measurement from the true map, then values, compares and moves a
// population of ten until a stop test holds. It must draw random numbers in the driver's order,
// inti_pop once and then move once a generation, or equal seeds would give different runs.
ReferenceRun referenceDriver(Index nMesh, double wl, const MatrixXd& map, double nIter) {
    const double pi = 3.141592653589793;
    const Index n = nMesh * nMesh, m = 25, v = 5;
    MatrixXd vinc(v, 1), vmv(m, v), xin(nMesh, nMesh), yin(nMesh, nMesh);
    for (Index a = 0; a < v; ++a) {
        vinc(a) = static_cast<double>(a) * (2 * pi / 5);
    }
    for (Index a = 0; a < v; ++a) {
        for (Index b = 0; b < m; ++b) {
            // For each incidence the 25 angles run evenly from vinc + pi/4 (b = 0) to vinc + 7
            // pi/4 (b = 24), leaving a quarter circle open around the incidence angle.
            vmv(b, a) = pi / 4 + vinc(a) + static_cast<double>(b) * 2 * (pi - pi / 4) / (m - 1);
        }
    }
    for (Index r = 1; r <= nMesh; ++r) {
        for (Index c = 1; c <= nMesh; ++c) {
            // Cell centres of a square of side wl about the origin, with row 1 at the top: for
            // nMesh = 2 and wl = 0.25, x is -0.0625 then 0.0625, and y is 0.0625 then -0.0625.
            xin(r - 1, c - 1) = static_cast<double>(2 * c - 1 - nMesh) / (2.0 * nMesh) * wl;
            yin(r - 1, c - 1) = static_cast<double>(nMesh + 1 - 2 * r) / (2.0 * nMesh) * wl;
        }
    }
    Handle hNx = scalar(nMesh), hM = scalar(m), hV = scalar(v), hRm = scalar(wl),
           hK0 = scalar(2 * pi / wl), hXin = makeArray(xin), hYin = makeArray(yin),
           hTm = makeArray(MatrixXd(map.transpose())), hVmv = makeArray(vmv),
           hVinc = makeArray(vinc);
    mxArray *yn = nullptr, *tmn = nullptr, *xmv = nullptr, *ymv = nullptr;
    Handle xn(mlfTranxy(&yn, &tmn, &xmv, &ymv, hNx.get(), hNx.get(), hXin.get(), hYin.get(),
                        hTm.get(), hVmv.get(), hM.get(), hRm.get()));
    Handle hYn(yn), hTmn(tmn), hXmv(xmv), hYmv(ymv);
    Handle einc(mlfEinc(hV.get(), hNx.get(), hNx.get(), hXin.get(), hYin.get(), hVinc.get()));
    Handle measured(mlfEscat(hXmv.get(), hYmv.get(), hM.get(), hK0.get(), hV.get(), hNx.get(),
                             hNx.get(), xn.get(), hYn.get(), hTmn.get(), einc.get()));
    // Row 0 holds the lower bound and row 1 the upper bound of each cell.
    MatrixXd field(2, n);
    field.row(0).setOnes();
    field.row(1).setConstant(4);
    Handle hField = makeArray(field), ten = scalar(10);
    Handle pop(mlfInti_pop(ten.get(), hField.get()));

    double i = 1, gbv = 1000, cbestT = 0;
    bool flag = false;
    RowVectorXd gbe, cbestP, cbestN;
    while (i < nIter && gbv > 0.0001 && !flag) {
        Handle value(mlfCaculate_value(pop.get(), measured.get(), hXmv.get(), hYmv.get(), hM.get(),
                                       hK0.get(), hV.get(), hNx.get(), hNx.get(), xn.get(),
                                       hYn.get(), einc.get()));
        mxArray* element = nullptr;
        Handle best(mlfValue_compare(&element, value.get()));
        Handle hElement(element);
        const double b = realOf(best.get())(0, 0);
        // The element number counts from 1, hence the - 1.
        const RowVectorXd candidate =
            realOf(pop.get()).row(static_cast<Index>(realOf(hElement.get())(0, 0)) - 1);
        if (i == 1) {
            gbv = b;
            gbe = candidate;
            // Both start as the 1 x 1 value b, not as a map, so the first change is 0.
            cbestP = cbestN = RowVectorXd::Constant(1, b);
        } else {
            gbv = std::min(gbv, b);
            // After the min this holds exactly when b is no worse than the old best, so a tie also
            // replaces the map. cbestP must take the old cbestN before that is overwritten.
            if (gbv == b) {
                gbe = candidate;
                cbestP = cbestN;
                cbestN = candidate;
            }
        }
        double cbest = 0;
        // A 1 x 1 operand is spread over all cells. At the first improvement after generation 1,
        // cbestP is still the value b and cbestN a map, so the sum is that of |cbestN(k) - b|.
        for (Index k = 0; k < std::max(cbestP.size(), cbestN.size()); ++k) {
            cbest +=
                std::abs(cbestN(cbestN.size() == 1 ? 0 : k) - cbestP(cbestP.size() == 1 ? 0 : k));
        }
        if (cbest < 0.001 * n && gbv < 0.001) {
            // Stops at the 50th quiet generation in a row; one that fails the test sets the count
            // back to 0. The limit on the change grows with the mesh: 0.009 for 3 x 3.
            flag = ++cbestT == 50;
        } else {
            cbestT = 0;
        }
        // The move starts from this generation's candidate, not from gbe, even when the generation
        // brought no improvement.
        Handle local = makeArray(MatrixXd(candidate)), hGbv = scalar(gbv);
        pop.reset(mlfMove(local.get(), ten.get(), hField.get(), hGbv.get()));
        i = i + 1;
    }
    return {gbe, i, gbv};
}

class Reference : public Driver, public ::testing::WithParamInterface<Index> {};

TEST_P(Reference, AWholeRunMatchesTheLiteralRoutines) {
    const Index nMesh = GetParam();
    MatrixXd map = MatrixXd::Ones(nMesh, nMesh);
    // For nMesh above 1 this corner makes the map unsymmetric, so a lost transpose would show. For
    // nMesh = 1 the next line overwrites it with 2.
    map(0, nMesh - 1) = 3.0;
    map(nMesh / 2, nMesh / 2) = 2.0;

    korvaneSetSeed(11);
    const ReferenceRun expected = referenceDriver(nMesh, 0.25, map, 60);
    korvaneSetSeed(11);
    std::ostringstream log;
    Handle hMesh = scalar(nMesh), wl = scalar(0.25), hMap = makeArray(map), nIter = scalar(60),
           m = scalar(25);
    Handle ret(mlfOvrin(hMesh.get(), wl.get(), hMap.get(), nIter.get(), m.get(), nullptr));

    EXPECT_EQ(realOf(ret.get()), MatrixXd(expected.ret));
    // Seeded again because this third run repeats the second through the C++ entry, which takes a
    // log; its map is discarded.
    korvaneSetSeed(11);
    ovrin(nMesh, 0.25, map, 60, 25, {.log = &log});
    std::ostringstream head;
    head.precision(17);
    head << "i = " << expected.i << "\n\ngloble_best_value = ";
    // Searching backwards from position 0 can match only there, so this is a prefix test. It is
    // fatal because the substr below relies on it.
    ASSERT_EQ(log.str().rfind(head.str(), 0), 0u) << log.str();
    const double value = std::stod(log.str().substr(head.str().size()));
    // The value may differ by 1e-12 of itself, while the maps above must be equal bit for bit.
    EXPECT_NEAR(value, expected.globleBestValue, 1e-12 * expected.globleBestValue);
}

INSTANTIATE_TEST_SUITE_P(Meshes, Reference, ::testing::Values(1, 2, 3, 5));

}  // namespace
}  // namespace korvane::test
