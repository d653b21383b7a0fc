// A run's memory before it starts: each family's formula worked out by hand on small sizes, the
// formulas above the resident sizes measured on the runner, and the refusal of a run that the
// machine's free memory cannot hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/korvane.h"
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

// A laboratory-size file: 8 frequencies, 72 receiver positions, 36 transmitters.
RunSize Laboratory(double side) {
    return {.cells = side * side,
            .receivers = 72,
            .incidences = 36,
            .frequencies = 8,
            .stepsByProducts = true};
}

TEST(MemoryEstimate, GaussNewtonByProductsHoldsEachFrequencysFieldsNotTheJacobian) {
    const RunSize size = Laboratory(64);
    // 8 x 4096 x 16 (5 x 72 + 3 x 36) + 4096 x 8 KiB
    EXPECT_EQ(korvane::gaussNewtonBytes(size), 8.0 * 4096 * 16 * 468 + 4096.0 * 8192);
    RunSize lossy = size;
    lossy.lossy = true;
    EXPECT_EQ(korvane::gaussNewtonBytes(lossy), 8.0 * 4096 * 16 * 468 + 8192.0 * 8192);
    // J formed: below the crossover (625 unknowns, 2 M V = 5184 real data), and for a weight
    // chosen at each step.
    EXPECT_EQ(korvane::gaussNewtonBytes(Laboratory(25)),
              625.0 * (8 * 16 * 2592 + 8192) + 24.0 * 625 * 625);
    RunSize eachStep = size;
    eachStep.stepsByProducts = false;
    EXPECT_EQ(korvane::gaussNewtonBytes(eachStep),
              4096.0 * (8 * 16 * 2592 + 8192) + 24.0 * 4096 * 4096);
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

TEST(MemoryEstimate, TeAddsEachFrequencysFieldsAndGaussNewtonsSolvesOfTwoComponents) {
    RunSize te = Physical64();
    te.te = true;
    // 2 x 4096 x 16 (25 + 16), for the one frequency's model, and 16 times over for the solves;
    // CSI's cells' receivers' kernel, 2 x 4096 x 16 x 25
    EXPECT_EQ(korvane::teFieldBytes(te, Method::csi), 2.0 * 4096 * 16 * (41 + 25));
    EXPECT_EQ(korvane::teFieldBytes(te, Method::gaussNewton), 2.0 * 4096 * 16 * 41 * 17);
    EXPECT_EQ(korvane::runMemoryBytes(Method::csi, Model::physical, te),
              korvane::baseBytes() + korvane::contrastBytes(te) + 2.0 * 4096 * 16 * (41 + 25));
    te.frequencies = 3;
    EXPECT_EQ(korvane::teFieldBytes(te, Method::csi), 3 * 2.0 * 4096 * 16 * (41 + 25));
    // The specified model has no TE.
    EXPECT_EQ(korvane::runMemoryBytes(Method::gaussNewton, Model::specified, te),
              korvane::baseBytes() + korvane::gaussNewtonBytes(te));
}

// CSI and MR-CSI of TM and TE together: the TE run's, and each frequency's TM model beside it.
TEST(MemoryEstimate, ContrastMethodsOfBothPolarisationsHoldTmsModelsBesideTes) {
    const RunSize te{
        .cells = 4096, .receivers = 360, .incidences = 8, .frequencies = 9, .te = true};
    RunSize both = te;
    both.polarisations = 2;
    // 4096 x 16 (360 + 8) x 9
    EXPECT_EQ(korvane::contrastBytes(both) - korvane::contrastBytes(te), 4096.0 * 16 * 368 * 9);
    EXPECT_EQ(korvane::runMemoryBytes(Method::mrCsi, Model::physical, both) -
                  korvane::runMemoryBytes(Method::mrCsi, Model::physical, te),
              4096.0 * 16 * 368 * 9);
}

TEST(MemoryEstimate, GaussNewtonStepsTeByProductsAndHoldsBothPolarisationsModels) {
    RunSize te = Laboratory(64);
    te.te = true;
    // By products as in TM: 8 x 4096 x 16 (5 x 72 + 3 x 36) + 4096 x 8 KiB, and TE's solves 12
    // times over in place of 16, with each frequency's kept adjoint fields:
    // 2 x 4096 x 16 ((72 + 36) (8 + 12) + 72 x 8).
    EXPECT_EQ(korvane::gaussNewtonBytes(te), 8.0 * 4096 * 16 * 468 + 4096.0 * 8192);
    EXPECT_EQ(korvane::teFieldBytes(te, Method::gaussNewton),
              2.0 * 4096 * 16 * (108 * 20 + 72 * 8));
    te.polarisations = 2;  // TM and TE together: each frequency's model of both
    EXPECT_EQ(korvane::gaussNewtonBytes(te), 16.0 * 4096 * 16 * 468 + 4096.0 * 8192);
    // J formed where the weight is chosen at each step: 2 M V = 5184 real data a polarisation.
    te.stepsByProducts = false;
    EXPECT_EQ(korvane::gaussNewtonBytes(te), 4096.0 * (8 * 16 * 5184 + 8192) + 24.0 * 4096 * 4096);
    EXPECT_EQ(korvane::teFieldBytes(te, Method::gaussNewton), 2.0 * 4096 * 16 * 108 * 24);
}

// The largest resident sizes of korvane-invert runs (/usr/bin/time -v, two iterations, 8
// threads, the TE runs 4 (12 gave 1 % more on the 2005 file); the laboratory-size file's whole
// default runs on 15, and the 2005 TE file's at 64 x 64 on 3 and on 15), which every estimate must
// exceed.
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

RunSize Te(RunSize size) {
    size.te = true;
    return size;
}

// TM and TE together, as --data-te fits them.
RunSize Both(RunSize size) {
    size.te = true;
    size.polarisations = 2;
    return size;
}

// The laboratory's 2005 TE file: 9 frequencies, 360 receiver positions, 8 transmitters.
RunSize Laboratory2005(double side) {
    return {.cells = side * side,
            .receivers = 360,
            .incidences = 8,
            .frequencies = 9,
            .stepsByProducts = true};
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
        Measured{"PhysicalGaussNewtonLaboratory64", Method::gaussNewton, Model::physical,
                 Laboratory(64), 217048},
        Measured{"PhysicalGaussNewtonLaboratory128", Method::gaussNewton, Model::physical,
                 Laboratory(128), 719156},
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
                 RunSize{.cells = 16384, .receivers = 72, .incidences = 36}, 1274412},
        Measured{"TeGaussNewton64", Method::gaussNewton, Model::physical,
                 Te(Mesh(64, 25, 16, true)), 223708},
        Measured{"TeGaussNewton128", Method::gaussNewton, Model::physical,
                 Te(Mesh(128, 25, 16, true)), 780836},
        Measured{"TeGaussNewton64Lossy", Method::gaussNewton, Model::physical,
                 RunSize{.cells = 4096,
                         .receivers = 25,
                         .incidences = 16,
                         .lossy = true,
                         .dataCells = 4096,
                         .te = true},
                 300776},
        Measured{"TeGaussNewton64Joint", Method::gaussNewton, Model::physical,
                 RunSize{.cells = 4096,
                         .receivers = 25,
                         .incidences = 16,
                         .frequencies = 3,
                         .joint = true,
                         .dataCells = 4096,
                         .te = true},
                 588532},
        Measured{"TeCsi128", Method::csi, Model::physical, Te(Mesh(128, 25, 16, true)), 309972},
        Measured{"TeCsi256", Method::csi, Model::physical, Te(Mesh(256, 25, 16, true)), 1132136},
        Measured{"TeMrCsi128", Method::mrCsi, Model::physical, Te(Mesh(128, 25, 16, true)), 299600},
        Measured{"TeGaussNewtonLaboratory2001Mesh32", Method::gaussNewton, Model::physical,
                 Te(Laboratory(32)), 178016},
        Measured{"TeGaussNewtonLaboratory2001Mesh64", Method::gaussNewton, Model::physical,
                 Te(Laboratory(64)), 563840},
        Measured{"BothGaussNewtonLaboratory2001Mesh32", Method::gaussNewton, Model::physical,
                 Both(Laboratory(32)), 229188},
        Measured{"BothGaussNewtonLaboratory2001Mesh64", Method::gaussNewton, Model::physical,
                 Both(Laboratory(64)), 673256},
        Measured{"TeGaussNewtonLaboratory2005Mesh32", Method::gaussNewton, Model::physical,
                 Te(Laboratory2005(32)), 599012},
        Measured{"TeGaussNewtonLaboratory2005Mesh64", Method::gaussNewton, Model::physical,
                 Te(Laboratory2005(64)), 2054349},
        Measured{"TeCsiLaboratory2005Mesh64", Method::csi, Model::physical, Te(Laboratory2005(64)),
                 941261},
        Measured{"BothCsiLaboratory2005Mesh64", Method::csi, Model::physical,
                 Both(Laboratory2005(64)), 1186008},
        Measured{"BothMrCsiLaboratory2005Mesh64", Method::mrCsi, Model::physical,
                 Both(Laboratory2005(64)), 1152200},
        Measured{"BothCsi128", Method::csi, Model::physical, Both(Mesh(128, 25, 16, false)),
                 359244},
        Measured{"BothCsi256", Method::csi, Model::physical, Both(Mesh(256, 25, 16, false)),
                 993832}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's estimates for the workbench: a synthesised run's and a measurement's in TE.
TEST(MemoryEstimate, TheEntriesCountTe) {
    KorvaneRunSettings settings;
    korvaneDefaultRunSettings(&settings);
    settings.model = KORVANE_MODEL_PHYSICAL;
    settings.method = KORVANE_METHOD_CSI;
    settings.incidences = 16;
    settings.polarisation = KORVANE_POLARISATION_TE;
    EXPECT_EQ(korvane::estimateRunMemory(64, 25, settings),
              korvane::runMemoryBytes(Method::csi, Model::physical, Te(Mesh(64, 25, 16, true))));

    const std::vector<KorvaneTransmitter> transmitters(8, {KORVANE_SOURCE_PLANE, 0, 0, 0});
    const std::vector<double> xr(12, 1.0), yr(12, 0.0), frequencies{2e9, 3e9, 4e9};
    const KorvaneMeasurement measurement{
        transmitters.data(),    8, xr.data(), yr.data(), 12,
        frequencies.data(),     3, nullptr,   0,         KORVANE_CALIBRATION_NONE,
        KORVANE_POLARISATION_TE};
    KorvaneMeasurementSettings run;
    korvaneDefaultMeasurementSettings(&run);
    EXPECT_EQ(korvane::estimateMeasurementMemory(measurement, run),
              korvane::runMemoryBytes(Method::gaussNewton, Model::physical,
                                      RunSize{.cells = 1024,
                                              .receivers = 12,
                                              .incidences = 8,
                                              .frequencies = 3,
                                              .stepsByProducts = true,
                                              .te = true}));
}

// The library's estimate of a measurement's run, from its sizes alone: a laboratory-size file (8
// frequencies, 36 transmitters, 72 receiver positions) and the largest resident sizes of its
// whole default runs (korvane-invert --data F --data-format fresnel, 15 threads), which the
// estimate must exceed by less than twice.
// The sizes of a laboratory-size measurement, which are all that the estimate reads.
KorvaneMeasurement LaboratoryMeasurement() {
    KorvaneMeasurement m{};
    m.transmitterCount = 36;
    m.receiverCount = 72;
    m.frequencyCount = 8;
    return m;
}

struct MeasuredMeasurement {
    const char* name;
    int nMesh;
    double kibibytes;
};

void PrintTo(const MeasuredMeasurement& m, std::ostream* os) {
    *os << m.name;
}

class MeasuredMeasurementRun : public ::testing::TestWithParam<MeasuredMeasurement> {};

TEST_P(MeasuredMeasurementRun, IsBoundedByTheEntrysEstimate) {
    const MeasuredMeasurement& run = GetParam();
    const KorvaneMeasurement laboratory = LaboratoryMeasurement();
    KorvaneMeasurementSettings settings;
    korvaneDefaultMeasurementSettings(&settings);  // Gauss-Newton with total variation
    settings.nMesh = run.nMesh;
    const double estimate = korvane::estimateMeasurementMemory(laboratory, settings);
    EXPECT_GE(estimate, run.kibibytes * 1024);
    EXPECT_LE(estimate, 2 * run.kibibytes * 1024);
}

INSTANTIATE_TEST_SUITE_P(Entry, MeasuredMeasurementRun,
                         ::testing::Values(MeasuredMeasurement{"GaussNewton64", 64, 209000},
                                           MeasuredMeasurement{"GaussNewton128", 128, 722125}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the products (DBIM's weight at each step) the estimate is the dense one: J formed over
// one frequency's values; TE's steps go by products as TM's.
TEST(MemoryEstimate, AMeasurementsGaussNewtonFormsJForDbim) {
    KorvaneMeasurement laboratory = LaboratoryMeasurement();
    KorvaneMeasurementSettings settings;
    korvaneDefaultMeasurementSettings(&settings);
    settings.nMesh = 64;
    const RunSize dense{.cells = 4096, .receivers = 72, .incidences = 36, .frequencies = 8};
    const double formed = korvane::runMemoryBytes(Method::gaussNewton, Model::physical, dense);
    settings.method = KORVANE_METHOD_DBIM;
    EXPECT_EQ(korvane::estimateMeasurementMemory(laboratory, settings), formed);
    settings.method = KORVANE_METHOD_GAUSS_NEWTON;
    RunSize products = dense;
    products.stepsByProducts = true;
    EXPECT_EQ(korvane::estimateMeasurementMemory(laboratory, settings),
              korvane::runMemoryBytes(Method::gaussNewton, Model::physical, products));
    laboratory.polarisation = KORVANE_POLARISATION_TE;
    products.te = true;
    EXPECT_EQ(korvane::estimateMeasurementMemory(laboratory, settings),
              korvane::runMemoryBytes(Method::gaussNewton, Model::physical, products));
}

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
