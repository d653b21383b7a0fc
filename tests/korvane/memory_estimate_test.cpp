// A run's memory before it starts: each family's formula worked out by hand on small sizes, the
// formulas above the resident sizes measured on the runner, and the refusal of a run that the
// machine's free memory cannot hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/platform/free_memory.h"
#include "korvane/runs/memory_estimate.h"

namespace {

using korvane::Method;
using korvane::Model;
using korvane::RunSize;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * kMiB;

// 64 x 64 cells, 25 receivers, 16 incidences: the physical model's run of the workbench.
RunSize Physical64() {
    return {.cells = 4096, .receivers = 25, .incidences = 16, .dataCells = 4096};
}

TEST(MemoryEstimate, EachFamilysFormulaOnAHandCase) {
    const RunSize size = Physical64();
    // 4096 (2 x 16 x 400 + 2048)
    EXPECT_EQ(korvane::searchBytes(size), 4096.0 * (12800 + 2048));
    // 4096 (8 x 16 x 400 + 8192) + 24 x 800^2
    EXPECT_EQ(korvane::gaussNewtonBytes(size), 4096.0 * (51200 + 8192) + 24.0 * 800 * 800);
    // 4096 x 16 (32 x 16 + 2 x 400)
    EXPECT_EQ(korvane::contrastBytes(size), 4096.0 * 16 * (512 + 800));
    // the above + 32 x 400 x 4096 + 56 x 800^2 (fewer real data than cells)
    EXPECT_EQ(korvane::bornBytes(size),
              4096.0 * 16 * (512 + 800) + 32.0 * 400 * 4096 + 56.0 * 800 * 800);
    EXPECT_EQ(korvane::dataFieldBytes(size), 4096.0 * 16 * 32 * 16);
}

TEST(MemoryEstimate, GaussNewtonGrowsWithTheLossAndTheJointFrequencies) {
    RunSize lossy = Physical64();
    lossy.lossy = true;
    // 8192 unknowns; the dense system stays 2 M V = 800 wide.
    EXPECT_EQ(korvane::gaussNewtonBytes(lossy), 8192.0 * (51200 + 8192) + 24.0 * 800 * 800);
    RunSize joint = Physical64();
    joint.frequencies = 3;
    joint.joint = true;
    // 1200 values fitted; the dense system is the 2400 real data.
    EXPECT_EQ(korvane::gaussNewtonBytes(joint),
              4096.0 * (8 * 16 * 1200 + 8192) + 24.0 * 2400 * 2400);
    joint.joint = false;  // one frequency after the other: as one
    EXPECT_EQ(korvane::gaussNewtonBytes(joint), korvane::gaussNewtonBytes(Physical64()));
}

TEST(MemoryEstimate, BornGrowsWithTheLossAndWithTheCellsBelowTheData) {
    RunSize lossy = Physical64();
    lossy.lossy = true;
    // 8192 unknowns; the dense matrices stay 2 M V = 800 wide.
    EXPECT_EQ(korvane::bornBytes(lossy),
              4096.0 * 16 * (512 + 800) + 32.0 * 400 * 8192 + 56.0 * 800 * 800);
    // 16 x 16 cells, fewer than the 800 real data: the dense matrices are 256 wide.
    RunSize coarse = Physical64();
    coarse.cells = 256;
    EXPECT_EQ(korvane::bornBytes(coarse),
              256.0 * 16 * (512 + 800) + 32.0 * 400 * 256 + 56.0 * 256 * 256);
}

TEST(MemoryEstimate, AFinerDataMeshAddsItsFieldToAPhysicalRunOnly) {
    RunSize size = Physical64();
    const double same = korvane::runMemoryBytes(Method::csi, Model::physical, size);
    EXPECT_EQ(same, korvane::baseBytes() + korvane::contrastBytes(size));
    size.dataCells = 4 * 4096;
    EXPECT_EQ(korvane::runMemoryBytes(Method::csi, Model::physical, size),
              same + korvane::dataFieldBytes(size));
    EXPECT_EQ(korvane::runMemoryBytes(Method::search, Model::specified, size),
              korvane::baseBytes() + korvane::searchBytes(size));
}

// The largest resident sizes of korvane-invert runs (/usr/bin/time -v, two iterations, 8
// threads), which every estimate must exceed.
struct Measured {
    const char* name;
    Method method;
    Model model;
    RunSize size;
    double kibibytes;
};

void PrintTo(const Measured& m, std::ostream* os) {
    *os << m.name;
}

class MeasuredRun : public ::testing::TestWithParam<Measured> {};

TEST_P(MeasuredRun, IsBoundedByItsEstimate) {
    const Measured& run = GetParam();
    EXPECT_GE(korvane::runMemoryBytes(run.method, run.model, run.size), run.kibibytes * 1024);
}

RunSize Mesh(double side, double receivers, double incidences, bool physical) {
    return {.cells = side * side,
            .receivers = receivers,
            .incidences = incidences,
            .dataCells = physical ? side * side : 0};
}

INSTANTIATE_TEST_SUITE_P(
    Runner, MeasuredRun,
    ::testing::Values(
        Measured{"Search512", Method::search, Model::specified, Mesh(512, 25, 5, false), 1103004},
        Measured{"Search64Wide", Method::search, Model::specified, Mesh(64, 50, 16, false), 98896},
        Measured{"GaussNewton256", Method::gaussNewton, Model::specified, Mesh(256, 25, 5, false),
                 1208752},
        Measured{"GaussNewton64Wide", Method::gaussNewton, Model::specified,
                 Mesh(64, 50, 16, false), 410956},
        Measured{"PhysicalGaussNewton256", Method::gaussNewton, Model::physical,
                 Mesh(256, 25, 16, true), 1893004},
        Measured{
            "PhysicalGaussNewton64Lossy", Method::gaussNewton, Model::physical,
            RunSize{
                .cells = 4096, .receivers = 25, .incidences = 16, .lossy = true, .dataCells = 4096},
            243328},
        Measured{"PhysicalGaussNewton64Joint", Method::gaussNewton, Model::physical,
                 RunSize{.cells = 4096,
                         .receivers = 25,
                         .incidences = 16,
                         .frequencies = 3,
                         .joint = true,
                         .dataCells = 4096},
                 532360},
        Measured{"Csi256", Method::csi, Model::physical, Mesh(256, 25, 16, true), 843204},
        Measured{"Csi64Incidences32", Method::csi, Model::physical, Mesh(64, 25, 32, true), 123480},
        Measured{"Csi64FromData512", Method::csi, Model::physical,
                 RunSize{.cells = 4096, .receivers = 25, .incidences = 16, .dataCells = 262144},
                 1482236},
        Measured{"LinearSampling256", Method::linearSampling, Model::physical,
                 Mesh(256, 25, 16, true), 400296},
        Measured{"Born48", Method::born, Model::physical, Mesh(48, 25, 16, true), 85508},
        Measured{"Bim64", Method::bornIterative, Model::physical, Mesh(64, 25, 16, true), 115720},
        Measured{"Bim128", Method::bornIterative, Model::physical, Mesh(128, 25, 16, true), 350464},
        Measured{"BimLaboratory64", Method::bornIterative, Model::physical,
                 RunSize{.cells = 4096, .receivers = 72, .incidences = 36}, 617512},
        Measured{"BimLaboratory128", Method::bornIterative, Model::physical,
                 RunSize{.cells = 16384, .receivers = 72, .incidences = 36}, 1274412}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryEstimate, SizesAreGivenInMebibytesOrGibibytes) {
    EXPECT_EQ(korvane::memoryText(640 * kMiB), "640 MiB");
    EXPECT_EQ(korvane::memoryText(640.2 * kMiB), "641 MiB");
    EXPECT_EQ(korvane::memoryText(12.34 * kGiB), "12.3 GiB");
}

// A meminfo file of the test's own.
class FreeMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        path = (std::filesystem::temp_directory_path() /
                ("korvane-meminfo-" + std::to_string(::getpid())))
                   .string();
    }
    void TearDown() override { std::filesystem::remove(path); }

    void Write(const std::string& text) const { std::ofstream(path) << text; }

    std::string path;
};

TEST_F(FreeMemory, IsMemAvailableInBytes) {
    Write(
        "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
        "MemAvailable:    2097152 kB\nBuffers:          100 kB\n");
    EXPECT_EQ(korvane::availableMemoryBytes(path), 2.0 * kGiB);
}

TEST_F(FreeMemory, IsUnknownWithoutMemAvailableOrWithoutTheFile) {
    Write("MemTotal:       16000000 kB\nMemFree:         1000000 kB\n");
    EXPECT_EQ(korvane::availableMemoryBytes(path), std::nullopt);
    EXPECT_EQ(korvane::availableMemoryBytes(path + ".missing"), std::nullopt);
}

TEST_F(FreeMemory, RefusesARunAboveItWithBothSizes) {
    Write("MemAvailable:    1048576 kB\n");
    EXPECT_NO_THROW(korvane::checkMemoryFor(1.0 * kGiB, path));
    try {
        korvane::checkMemoryFor(2.5 * kGiB, path);
        ADD_FAILURE() << "the run was not refused";
    } catch (const korvane::Error& e) {
        EXPECT_STREQ(e.what(),
                     "the run needs about 2.5 GiB of memory and the machine has 1.0 GiB free");
    }
    // Unknown free memory refuses nothing.
    EXPECT_NO_THROW(korvane::checkMemoryFor(1e18, path + ".missing"));
}

}  // namespace
