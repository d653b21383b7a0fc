// The public run entries: korvaneInvert, its default settings, the physical model's settings and
// the clear errors for bad ones, and the wavelength check that every scene of a run goes through;
// korvaneInvertMeasurement, what it gives back value by value, the frequencies it picks, the
// calibration, its methods, a caller's stop, one asked of the library by runs side by side, and
// the clear errors for a bad measurement or bad settings; the measured field as the library takes
// it, the field a map scatters on a measurement's layout, and the thread count of the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "korvane/entries/measurement_entry.h"
#include "korvane/field_solver/green_function.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/runs/measurement_inversion.h"
#include "korvane/runs/reconstruct.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;

constexpr double kWaveLength = 1.0;

// A 2 x 2 map with one cell of 2, inverted from 25 receivers.
struct TwoByTwoRun {
    Handle nMesh = scalar(2);
    Handle waveLength = scalar(kWaveLength);
    Handle matPermittivity = makeArray(2, 2, {2, 1, 1, 1});
    Handle nIter = scalar(3);
    Handle nMesurement = scalar(25);
    Handle matTmpRet = makeArray(2, 2);

    std::vector<double> invert(const KorvaneRunSettings* settings) const {
        ::testing::internal::CaptureStdout();
        Handle ret;
        try {
            ret.reset(korvaneInvert(nMesh.get(), waveLength.get(), matPermittivity.get(),
                                    nIter.get(), nMesurement.get(), matTmpRet.get(), settings));
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        ::testing::internal::GetCapturedStdout();
        return valuesOf(ret.get());
    }

    std::vector<double> ovrin() const {
        ::testing::internal::CaptureStdout();
        const Handle ret(mlfOvrin(nMesh.get(), waveLength.get(), matPermittivity.get(), nIter.get(),
                                  nMesurement.get(), matTmpRet.get()));
        ::testing::internal::GetCapturedStdout();
        return valuesOf(ret.get());
    }

    static std::vector<double> valuesOf(const mxArray* a) {
        const double* first = mclGetPr(a);
        return {first, first + mxGetM(a) * mxGetN(a)};
    }
};

KorvaneRunSettings defaults() {
    KorvaneRunSettings settings;
    korvaneDefaultRunSettings(&settings);
    return settings;
}

KorvaneRunSettings physical() {
    KorvaneRunSettings settings = defaults();
    settings.model = KORVANE_MODEL_PHYSICAL;
    settings.method = KORVANE_METHOD_GAUSS_NEWTON;
    return settings;
}

class InvertEntry : public Started {};

TEST_F(InvertEntry, TheDefaultsAreTheSearchOnTheSpecifiedModel) {
    const KorvaneRunSettings s = defaults();
    EXPECT_EQ(s.method, KORVANE_METHOD_SEARCH);
    EXPECT_EQ(s.regularization, KORVANE_REGULARIZATION_TV);
    EXPECT_EQ(s.lambda, 0);
    EXPECT_EQ(s.incidences, 5);
    EXPECT_EQ(s.model, KORVANE_MODEL_SPECIFIED);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.radius, 0);
    EXPECT_EQ(s.upper, 4);
    EXPECT_EQ(s.onProgress, nullptr);
    EXPECT_EQ(s.user, nullptr);
    EXPECT_EQ(s.snrDb, std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.dataRefinement, 1);
    EXPECT_EQ(s.frequency, 0);
    EXPECT_EQ(s.stop, nullptr);
    EXPECT_EQ(s.silent, 0);
    EXPECT_EQ(s.polarisation, KORVANE_POLARISATION_TM);
}

// The synthetic measurement's settings are the driver's options: noise at snrDb, a data map whose
// cells are the true map's split 2 x 2 (written out here), one frequency in Hz.
TEST_F(InvertEntry, TheMeasurementsSettingsAreTheDriversOptions) {
    const TwoByTwoRun run;
    const MatrixXd truth = (MatrixXd(2, 2) << 2, 1, 1, 1).finished();
    const auto byDriver = [&truth](const RunOptions& options) {
        ::testing::internal::CaptureStdout();
        const RowVectorXd ret = reconstruct(2, kWaveLength, truth, 3, 25, options);
        ::testing::internal::GetCapturedStdout();
        return std::vector<double>(ret.data(), ret.data() + ret.size());
    };
    RunOptions options;
    options.method = Method::gaussNewton;
    options.model = Model::physical;
    KorvaneRunSettings s = physical();
    s.incidences = 5;

    s.snrDb = 20;
    options.snrDb = 20;
    korvaneSetSeed(5);
    const std::vector<double> noisy = run.invert(&s);
    korvaneSetSeed(5);
    EXPECT_EQ(noisy, byDriver(options));
    s.snrDb = std::numeric_limits<double>::infinity();
    EXPECT_NE(run.invert(&s), noisy);
    options.snrDb = std::nullopt;

    s.dataRefinement = 2;
    options.dataMap = (MatrixXd(4, 4) << 2, 2, 1, 1,  //
                       2, 2, 1, 1,                    //
                       1, 1, 1, 1,                    //
                       1, 1, 1, 1)
                          .finished();
    EXPECT_EQ(run.invert(&s), byDriver(options));
    s.dataRefinement = 1;
    options.dataMap = std::nullopt;

    s.frequency = 3e8;
    options.frequencies = {3e8};
    EXPECT_EQ(run.invert(&s), byDriver(options));
    const std::vector<double> tm = run.invert(&s);

    s.polarisation = KORVANE_POLARISATION_TE;
    options.polarisation = Polarisation::te;
    EXPECT_EQ(run.invert(&s), byDriver(options));
    EXPECT_NE(run.invert(&s), tm);
}

TEST_F(InvertEntry, WithTheDefaultsOrNoSettingsItIsExactlyOvrin) {
    const TwoByTwoRun run;
    const KorvaneRunSettings s = defaults();
    korvaneSetSeed(11);
    const std::vector<double> byOvrin = run.ovrin();
    korvaneSetSeed(11);
    EXPECT_EQ(run.invert(&s), byOvrin);
    korvaneSetSeed(11);
    EXPECT_EQ(run.invert(nullptr), byOvrin);
}

TEST_F(InvertEntry, ThePhysicalSceneDefaultsToOneAndThreeWavelengths) {
    const TwoByTwoRun run;
    KorvaneRunSettings given = physical();
    given.side = kWaveLength;
    given.radius = 3 * kWaveLength;
    const KorvaneRunSettings byDefault = physical();
    EXPECT_EQ(run.invert(&byDefault), run.invert(&given));

    given.side = 0.8 * kWaveLength;
    EXPECT_NE(run.invert(&byDefault), run.invert(&given));
}

TEST_F(InvertEntry, ThePhysicalModelKeepsEveryCellUnderTheUpperBound) {
    const TwoByTwoRun run;
    KorvaneRunSettings s = physical();
    const std::vector<double> free = run.invert(&s);
    EXPECT_GT(free[0], 1.5);
    s.upper = 1.5;
    for (const double cell : run.invert(&s)) {
        EXPECT_LE(cell, 1.5);
    }
}

// Each public method code reaches its method: DBIM is Gauss-Newton with the Tikhonov penalty
// whatever the regularization says, and the contrast methods give what the driver gives for them.
TEST_F(InvertEntry, EachMethodCodeRunsItsMethod) {
    const TwoByTwoRun run;
    KorvaneRunSettings dbim = physical();
    dbim.method = KORVANE_METHOD_DBIM;
    KorvaneRunSettings tikhonov = physical();
    tikhonov.regularization = KORVANE_REGULARIZATION_TIKHONOV;
    EXPECT_EQ(run.invert(&dbim), run.invert(&tikhonov));
    const MatrixXd truth = (MatrixXd(2, 2) << 2, 1, 1, 1).finished();
    const std::pair<int, Method> methods[] = {
        {KORVANE_METHOD_BORN, Method::born},
        {KORVANE_METHOD_BIM, Method::bornIterative},
        {KORVANE_METHOD_CSI, Method::csi},
        {KORVANE_METHOD_MR_CSI, Method::mrCsi},
        {KORVANE_METHOD_SOM, Method::som},
        {KORVANE_METHOD_BACKPROPAGATION, Method::backpropagation},
        {KORVANE_METHOD_LSM, Method::linearSampling}};
    for (const auto& [code, method] : methods) {
        KorvaneRunSettings s = physical();
        s.method = code;
        RunOptions options{.method = method, .writeProgress = false, .model = Model::physical};
        options.incidences = s.incidences;
        std::ostringstream log;
        options.log = &log;
        const RowVectorXd driver = reconstruct(2, kWaveLength, truth, 3, 25, options);
        EXPECT_EQ(run.invert(&s), std::vector<double>(driver.data(), driver.data() + 4)) << code;
    }
}

// The background does not scatter in the physical model: a result of background only misses the
// whole field, and the true map itself misses nothing.
TEST_F(InvertEntry, ThePhysicalDataMisfitIsRelativeToTheTrueField) {
    const std::vector<double> trueMap = {2, 1, 1.5, 1};
    const std::vector<double> background = {1, 1, 1, 1};
    const KorvaneRunSettings s = physical();
    EXPECT_EQ(physicalDataMisfit(2, kWaveLength, 25, trueMap.data(), trueMap.data(), s), 0);
    EXPECT_NEAR(physicalDataMisfit(2, kWaveLength, 25, trueMap.data(), background.data(), s), 1,
                1e-15);
    EXPECT_THROW(physicalDataMisfit(0, kWaveLength, 25, trueMap.data(), trueMap.data(), s), Error);
}

// The misfit that a run's reports give its map: Gauss-Newton's (and DBIM's) last, Born's and BIM's
// smallest; none for the search and for the contrast-source methods, nor without reports.
// Gauss-Newton without a noise level, a weight or the Tikhonov penalty follows several paths from
// the start and returns the best end: its last report may be another path's (none then).
TEST_F(InvertEntry, TheReportedMapMisfitIsTheLastOrTheBest) {
    const double misfits[] = {0.5, 0.2, 0.3};
    struct Row {
        const char* name;
        int method;
        double snrDb;
        double lambda;
        double expected;  // NaN: none
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Row& row : {Row{"GaussNewtonNoisy", KORVANE_METHOD_GAUSS_NEWTON, 30, 0, 0.3},
                           Row{"GaussNewtonWeighted", KORVANE_METHOD_GAUSS_NEWTON, inf, 1e-4, 0.3},
                           Row{"GaussNewtonSeveralPaths", KORVANE_METHOD_GAUSS_NEWTON, inf, 0, none},
                           Row{"Dbim", KORVANE_METHOD_DBIM, inf, 0, 0.3},
                           Row{"Born", KORVANE_METHOD_BORN, inf, 0, 0.2},
                           Row{"Bim", KORVANE_METHOD_BIM, inf, 0, 0.2},
                           Row{"Search", KORVANE_METHOD_SEARCH, inf, 0, none},
                           Row{"Csi", KORVANE_METHOD_CSI, inf, 0, none},
                           Row{"MrCsi", KORVANE_METHOD_MR_CSI, inf, 0, none},
                           Row{"Som", KORVANE_METHOD_SOM, inf, 0, none}}) {
        KorvaneRunSettings settings;
        korvaneDefaultRunSettings(&settings);
        settings.model = KORVANE_MODEL_PHYSICAL;
        settings.method = row.method;
        settings.snrDb = row.snrDb;
        settings.lambda = row.lambda;
        const double misfit = reportedMapMisfit(settings, misfits, 3);
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(misfit)) << row.name;
        } else {
            EXPECT_EQ(misfit, row.expected) << row.name;
        }
        EXPECT_TRUE(std::isnan(reportedMapMisfit(settings, misfits, 0))) << row.name;
    }
    KorvaneRunSettings unknown;
    korvaneDefaultRunSettings(&unknown);
    unknown.method = 99;
    EXPECT_THROW(reportedMapMisfit(unknown, misfits, 3), Error);
}

struct BadSettings {
    const char* name;
    std::function<void(KorvaneRunSettings&)> spoil;
    const char* message;  // a part of the error's text
};

void PrintTo(const BadSettings& row, std::ostream* os) {
    *os << row.name;
}

class BadRunSettings : public Started, public ::testing::WithParamInterface<BadSettings> {};

TEST_P(BadRunSettings, AreRefusedWithAClearMessage) {
    const TwoByTwoRun run;
    KorvaneRunSettings s = physical();
    GetParam().spoil(s);
    std::string text = "no error";
    try {
        run.invert(&s);
    } catch (const Error& e) {
        text = e.what();
    }
    EXPECT_THAT(text, HasSubstr(GetParam().message));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rows, BadRunSettings,
    ::testing::Values(
        BadSettings{"ModelTwo", [](auto& s) { s.model = 2; }, "unknown model 2"},
        BadSettings{"NegativeModel", [](auto& s) { s.model = -1; }, "unknown model -1"},
        BadSettings{"NegativeSide", [](auto& s) { s.side = -1; },
                    "side must be a positive finite number or 0 (one wavelength), not -1"},
        BadSettings{"NaNSide", [](auto& s) { s.side = kNaN; },
                    "side must be a positive finite number or 0 (one wavelength), not nan"},
        BadSettings{"InfiniteSide", [](auto& s) { s.side = kInf; }, "side must be"},
        BadSettings{"NegativeRadius", [](auto& s) { s.radius = -3; },
                    "radius must be a positive finite number or 0 (three wavelengths), not -3"},
        BadSettings{"InfiniteRadius", [](auto& s) { s.radius = kInf; },
                    "radius must be a positive finite number or 0 (three wavelengths), not inf"},
        BadSettings{"UpperOfOne", [](auto& s) { s.upper = 1; },
                    "upper must be a finite number above 1, not 1"},
        BadSettings{"UpperBelowOne", [](auto& s) { s.upper = 0.5; },
                    "upper must be a finite number above 1, not 0.5"},
        BadSettings{"ZeroUpper", [](auto& s) { s.upper = 0; }, "upper must be"},
        BadSettings{"NaNUpper", [](auto& s) { s.upper = kNaN; }, "upper must be"},
        BadSettings{"InfiniteUpper", [](auto& s) { s.upper = kInf; }, "upper must be"},
        BadSettings{"RadiusInsideTheDomain",
                    [](auto& s) {
                        s.side = 1;
                        s.radius = 0.7;
                    },
                    "must lie outside the domain"},
        BadSettings{"PhysicalModelWithTheSearch", [](auto& s) { s.method = KORVANE_METHOD_SEARCH; },
                    "the physical model is not inverted by the search"},
        BadSettings{"UnknownMethod", [](auto& s) { s.method = 10; }, "unknown method 10"},
        BadSettings{"NaNSnr", [](auto& s) { s.snrDb = kNaN; },
                    "snrDb must be a finite number or infinity (no noise), not nan"},
        BadSettings{"DataRefinementZero", [](auto& s) { s.dataRefinement = 0; },
                    "dataRefinement must be from 1 to 16, not 0"},
        BadSettings{"NegativeFrequency", [](auto& s) { s.frequency = -1; },
                    "frequency must be a positive finite number or 0 (at waveLength), not -1"},
        BadSettings{"PolarisationTwo", [](auto& s) { s.polarisation = 2; },
                    "polarisation is 2, neither KORVANE_POLARISATION_TM nor "
                    "KORVANE_POLARISATION_TE"},
        BadSettings{"TeOnTheSpecifiedModel",
                    [](auto& s) {
                        s.model = KORVANE_MODEL_SPECIFIED;
                        s.polarisation = KORVANE_POLARISATION_TE;
                    },
                    "the specified model has no polarisation: a TE run takes the physical model"},
        BadSettings{"TeByBim",
                    [](auto& s) {
                        s.method = KORVANE_METHOD_BIM;
                        s.polarisation = KORVANE_POLARISATION_TE;
                    },
                    "born, bim and som have no TE form"}),
    [](const auto& info) { return std::string(info.param.name); });

// The inputs are read as the routines read theirs: a missing or empty one is named.
struct BadInput {
    const char* name;
    std::function<void(TwoByTwoRun&)> spoil;
    const char* message;  // a part of the error's text
};

void PrintTo(const BadInput& row, std::ostream* os) {
    *os << row.name;
}

class BadRunInput : public Started, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadRunInput, IsNamedInTheError) {
    TwoByTwoRun run;
    GetParam().spoil(run);
    std::string text = "no error";
    try {
        run.invert(nullptr);
    } catch (const Error& e) {
        text = e.what();
    }
    EXPECT_THAT(text, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadRunInput,
    ::testing::Values(
        BadInput{"NoNMesh", [](auto& run) { run.nMesh.reset(); },
                 "File: korvaneInvert Line: 1 Column: 1 The input argument \"nMesh\" is "
                 "undefined."},
        BadInput{"NoMatPermittivity", [](auto& run) { run.matPermittivity.reset(); },
                 "The input argument \"matPermittivity\" is undefined."},
        BadInput{"EmptyWaveLength", [](auto& run) { run.waveLength = makeArray(0, 0); },
                 "The input \"waveLength\" is empty; a number is needed."},
        BadInput{"EmptyNMesurement", [](auto& run) { run.nMesurement = makeArray(0, 0); },
                 "The input \"nMesurement\" is empty; a number is needed."}),
    [](const auto& info) { return std::string(info.param.name); });

// A wavelength is usable when k0 = 2 pi / waveLength gives a coupling k0^2 / 4 that is a normal
// double (above 2.2251e-308: waveLength below 2.107e154) with room for a factor 1e5 below the
// largest double (1e5 k0^2 / 4 <= 1.7977e308: waveLength above 7.41e-152).
struct WaveLengthRow {
    const char* name;
    double waveLength;
    const char* message;  // a part of the error's text; null: usable
};

void PrintTo(const WaveLengthRow& row, std::ostream* os) {
    *os << row.name;
}

class WaveLength : public ::testing::TestWithParam<WaveLengthRow> {};

TEST_P(WaveLength, IsAPositiveNumberAtWhichTheScenesNumbersNeitherOverflowNorVanish) {
    const WaveLengthRow& row = GetParam();
    if (row.message == nullptr) {
        EXPECT_NO_THROW(checkWaveLength(row.waveLength));
        return;
    }
    std::string text = "no error";
    try {
        checkWaveLength(row.waveLength);
    } catch (const Error& e) {
        text = e.what();
    }
    EXPECT_THAT(text, HasSubstr(row.message));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WaveLength,
    ::testing::Values(
        WaveLengthRow{"Zero", 0, "waveLength must be a positive number, not 0"},
        WaveLengthRow{"Negative", -0.25, "waveLength must be a positive number, not -0.25"},
        WaveLengthRow{"Infinite", kInf, "waveLength must be a positive number, not inf"},
        WaveLengthRow{"NaN", kNaN, "waveLength must be a positive number, not nan"},
        WaveLengthRow{"Tiny", 1e-300,
                      "waveLength 1e-300 gives a scene whose numbers are not finite (wavenumber "
                      "2 pi / waveLength = 6.28319e+300)"},
        WaveLengthRow{"JustBelowTheSmallest", 7.3e-152, "are not finite"},
        WaveLengthRow{"JustAboveTheSmallest", 7.5e-152, nullptr},
        WaveLengthRow{"TheDefault", 0.25, nullptr}, WaveLengthRow{"Long", 1e100, nullptr},
        WaveLengthRow{"JustBelowTheLargest", 2.1e154, nullptr},
        WaveLengthRow{"JustAboveTheLargest", 2.12e154, "vanish"},
        WaveLengthRow{"Huge", 1e300,
                      "waveLength 1e+300 gives a scene whose numbers vanish (wavenumber 2 pi / "
                      "waveLength = 6.28319e-300)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four line sources at 0.72 m and twelve receivers at 0.76 m all round, at 3 and 4 GHz; the
// scattered field of a small cylinder at (0.01, -0.01) in the first-order approximation.
struct MeasuredCylinder {
    std::vector<KorvaneTransmitter> transmitters;
    std::vector<double> xr, yr;
    std::vector<double> frequencies = {3e9, 4e9};
    std::vector<KorvaneMeasuredValue> values;

    MeasuredCylinder() {
        for (int t = 0; t < 4; ++t) {
            const double angle = std::numbers::pi / 2 * t;
            transmitters.push_back(
                {KORVANE_SOURCE_LINE, angle, 0.72 * std::cos(angle), 0.72 * std::sin(angle)});
        }
        for (int r = 0; r < 12; ++r) {
            xr.push_back(0.76 * std::cos(std::numbers::pi / 6 * r));
            yr.push_back(0.76 * std::sin(std::numbers::pi / 6 * r));
        }
        for (int f = 0; f < 2; ++f) {
            for (int t = 0; t < 4; ++t) {
                for (int r = 0; r < 12; ++r) {
                    const cdouble e = scattered(f, t, r);
                    values.push_back({f, t, r, e.real(), e.imag(), 0, 0});
                }
            }
        }
    }

    double k0(int f) const {
        return 2 * std::numbers::pi * frequencies[static_cast<std::size_t>(f)] / 299792458.0;
    }

    // -(j/4) H0^(2)(k0 |r - r_t|): the model's line source.
    cdouble incident(int f, int t, double x, double y) const {
        const KorvaneTransmitter& s = transmitters[static_cast<std::size_t>(t)];
        return -(j / 4.0) * hankel2(0, k0(f) * std::hypot(x - s.x, y - s.y));
    }

    cdouble scattered(int f, int t, int r) const {
        const double cx = 0.01, cy = -0.01, area = std::numbers::pi * 0.006 * 0.006;
        const double rho =
            std::hypot(xr[static_cast<std::size_t>(r)] - cx, yr[static_cast<std::size_t>(r)] - cy);
        return k0(f) * k0(f) * 0.3 * area * incident(f, t, cx, cy) * -(j / 4.0) *
               hankel2(0, k0(f) * rho);
    }

    KorvaneMeasurement view() const {
        return {transmitters.data(),    4, xr.data(),     yr.data(),     12,
                frequencies.data(),     2, values.data(), values.size(), 0,
                KORVANE_POLARISATION_TM};
    }
};

KorvaneMeasurementSettings measuredCylinderRun() {
    KorvaneMeasurementSettings s;
    korvaneDefaultMeasurementSettings(&s);
    s.nMesh = 6;
    s.side = 0.1;
    s.iterations = 3;
    return s;
}

// The result's arrays, freed at scope exit.
struct MeasurementArrays {
    KorvaneMeasurementResult r{};
    MeasurementArrays() = default;
    MeasurementArrays(const MeasurementArrays&) = delete;
    MeasurementArrays& operator=(const MeasurementArrays&) = delete;
    ~MeasurementArrays() { korvaneFreeMeasurementResult(&r); }
    static cdouble at(const mxArray* a, std::size_t k) { return {mclGetPr(a)[k], mclGetPi(a)[k]}; }
};

class MeasurementEntry : public Started {};

TEST_F(MeasurementEntry, EachFrequencysMisfitIsThatOfTheFieldsItGivesBack) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    const KorvaneMeasurementSettings s = measuredCylinderRun();
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);
    ASSERT_EQ(mxGetM(out.r.eps) * mxGetN(out.r.eps), 36u);
    ASSERT_EQ(mxGetM(out.r.misfits) * mxGetN(out.r.misfits), 2u);
    ASSERT_EQ(mxGetM(out.r.measured), m.values.size());
    for (int f = 0; f < 2; ++f) {
        double misfit = 0, norm = 0;
        for (std::size_t k = 0; k < m.values.size(); ++k) {
            if (m.values[k].frequency == f) {
                const cdouble measured = out.at(out.r.measured, k);
                EXPECT_EQ(measured, cdouble(m.values[k].re, m.values[k].im));
                misfit += std::norm(out.at(out.r.modelled, k) - measured);
                norm += std::norm(measured);
            }
        }
        EXPECT_NEAR(mclGetPr(out.r.misfits)[f], std::sqrt(misfit / norm), 1e-12);
    }
    for (std::size_t c = 0; c < 36; ++c) {
        EXPECT_GE(mclGetPr(out.r.eps)[c], 1.0);
        EXPECT_LE(mclGetPr(out.r.eps)[c], 4.0);
        EXPECT_EQ(mclGetPr(out.r.sigma)[c], 0.0);
    }
    EXPECT_GT(out.r.iterations, 0);
    EXPECT_EQ(out.r.stopped, 0);
}

TEST_F(MeasurementEntry, AFrequencyThatIsNotPickedHasNoValues) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    KorvaneMeasurementSettings s = measuredCylinderRun();
    const double picked = 4e9;
    s.frequencies = &picked;
    s.frequencyCount = 1;
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);
    EXPECT_EQ(mxGetM(out.r.misfits) * mxGetN(out.r.misfits), 1u);
    for (std::size_t k = 0; k < m.values.size(); ++k) {
        EXPECT_EQ(std::isnan(out.at(out.r.modelled, k).real()), m.values[k].frequency == 0);
    }
}

// Total and incident fields each through a made-up factor per transmitter and frequency, the
// incident one also weighed by a receiving pattern that is 1 on the axis facing the transmitter
// and falls off to the side, as a horn's does; the scattered field reaches the receivers along
// that axis, unweighed.
struct CalibrationCase {
    const char* name;
    int calibration;
    bool pattern;
    bool exact;  // whether the scattered field comes back to the rounding
};

void PrintTo(const CalibrationCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibratedMeasurement : public MeasurementEntry,
                              public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(CalibratedMeasurement, GivesBackTheScatteredFieldWhereItsFactorHolds) {
    const MeasuredCylinder plain;
    MeasuredCylinder m;
    for (KorvaneMeasuredValue& v : m.values) {
        const cdouble factor =
            std::polar(0.5 + 0.2 * v.transmitter, 0.7 * v.frequency + v.transmitter);
        const auto r = static_cast<std::size_t>(v.receiver);
        // The receiver's angle away from the one facing transmitter t (at t * 90 degrees).
        const double away = std::numbers::pi / 6 * v.receiver -
                            std::numbers::pi / 2 * v.transmitter - std::numbers::pi;
        const cdouble pattern =
            GetParam().pattern ? std::polar(0.6 + 0.4 * std::cos(away), 0.8 * (1 - std::cos(away)))
                               : cdouble(1.0);
        const cdouble incident =
            factor * pattern * m.incident(v.frequency, v.transmitter, m.xr[r], m.yr[r]);
        const cdouble total = incident + factor * cdouble(v.re, v.im);
        v = {v.frequency,  v.transmitter,   v.receiver,     total.real(),
             total.imag(), incident.real(), incident.imag()};
    }
    KorvaneMeasurement view = m.view();
    view.calibrate = GetParam().calibration;
    const KorvaneMeasurementSettings s = measuredCylinderRun();
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);
    double worst = 0;
    for (std::size_t k = 0; k < m.values.size(); ++k) {
        const cdouble expected(plain.values[k].re, plain.values[k].im);
        worst =
            std::max(worst, std::abs(out.at(out.r.measured, k) - expected) / std::abs(expected));
    }
    if (GetParam().exact) {
        EXPECT_LT(worst, 1e-12);
    } else {
        EXPECT_GT(worst, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calibrations, CalibratedMeasurement,
    ::testing::Values(
        CalibrationCase{"LeastSquares", KORVANE_CALIBRATION_LEAST_SQUARES, false, true},
        CalibrationCase{"Facing", KORVANE_CALIBRATION_FACING, false, true},
        CalibrationCase{"FacingUnderAPattern", KORVANE_CALIBRATION_FACING, true, true},
        CalibrationCase{"LeastSquaresUnderAPattern", KORVANE_CALIBRATION_LEAST_SQUARES, true,
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadMeasurementRow {
    const char* name;
    std::function<void(MeasuredCylinder&, KorvaneMeasurementSettings&)> spoil;
    const char* message;  // a part of the error's text
};

void PrintTo(const BadMeasurementRow& row, std::ostream* os) {
    *os << row.name;
}

class BadMeasurementCall : public Started,
                           public ::testing::WithParamInterface<BadMeasurementRow> {};

TEST_P(BadMeasurementCall, IsRefusedWithAClearMessage) {
    MeasuredCylinder m;
    KorvaneMeasurementSettings s = measuredCylinderRun();
    GetParam().spoil(m, s);
    const KorvaneMeasurement view = m.view();
    MeasurementArrays out;
    std::string text = "no error";
    try {
        korvaneInvertMeasurement(&view, &s, &out.r);
    } catch (const Error& e) {
        text = e.what();
    }
    EXPECT_THAT(text, HasSubstr(GetParam().message));
    EXPECT_EQ(out.r.eps, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadMeasurementCall,
    ::testing::Values(
        BadMeasurementRow{"MeshZero", [](auto&, auto& s) { s.nMesh = 0; },
                          "nMesh must be from 1 to 4096, not 0"},
        BadMeasurementRow{"SideNegative", [](auto&, auto& s) { s.side = -0.1; },
                          "side must be a positive finite number, not -0.1"},
        BadMeasurementRow{"NoIterations", [](auto&, auto& s) { s.iterations = 0; },
                          "iterations must be at least 1, not 0"},
        BadMeasurementRow{"AFrequencyNotHeld",
                          [](auto&, auto& s) {
                              static const double missing = 5e9;
                              s.frequencies = &missing;
                              s.frequencyCount = 1;
                          },
                          "the measurement holds no frequency 5e+09 Hz"},
        BadMeasurementRow{"ReceiverOutOfRange", [](auto& m, auto&) { m.values[3].receiver = 12; },
                          "value 4 names frequency 0, transmitter 0 and receiver 12 (from 0), "
                          "out of the measurement's 2, 4 and 12"},
        BadMeasurementRow{"ValueTwice", [](auto& m, auto&) { m.values[1].receiver = 0; },
                          "value 2: this frequency, transmitter and receiver are given twice"},
        BadMeasurementRow{
            "ValueNotFinite",
            [](auto& m, auto&) { m.values[5].im = std::numeric_limits<double>::infinity(); },
            "value 6 is not finite"},
        BadMeasurementRow{"UnknownSource", [](auto& m, auto&) { m.transmitters[2].kind = 7; },
                          "transmitter 3 is of kind 7, neither a plane wave nor a line source"},
        BadMeasurementRow{"FrequenciesFalling",
                          [](auto& m, auto&) {
                              m.frequencies = {4e9, 3e9};
                          },
                          "positive, distinct and rising"},
        BadMeasurementRow{"LambdaNegative", [](auto&, auto& s) { s.lambda = -1; },
                          "lambda must be a positive finite number or 0 (chosen by the run), "
                          "not -1"},
        BadMeasurementRow{"UnknownRegularization", [](auto&, auto& s) { s.regularization = 5; },
                          "unknown regularization 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// A method code and what the entry makes of it: the solver's run of that method (and
// regularization) on the same measurement, bit for bit, or a refusal.
struct MeasurementMethodRow {
    const char* name;
    std::optional<int> code;  // none: the default settings' method
    bool oneFrequency;        // 3 GHz only; otherwise both
    Method method;
    Regularization regularization;
    const char* message;  // a part of the refusal's text; null when the code is taken
};

void PrintTo(const MeasurementMethodRow& row, std::ostream* os) {
    *os << row.name;
}

class MeasurementMethod : public Started,
                          public ::testing::WithParamInterface<MeasurementMethodRow> {};

TEST_P(MeasurementMethod, IsTheSolversRunOfItOrARefusal) {
    const MeasurementMethodRow& row = GetParam();
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    KorvaneMeasurementSettings s = measuredCylinderRun();
    const double picked = 3e9;
    if (row.oneFrequency) {
        s.frequencies = &picked;
        s.frequencyCount = 1;
    }
    if (row.code) {
        s.method = *row.code;
    }
    MeasurementArrays out;
    if (row.message != nullptr) {
        std::string text = "no error";
        try {
            korvaneInvertMeasurement(&view, &s, &out.r);
        } catch (const Error& e) {
            text = e.what();
        }
        EXPECT_THAT(text, HasSubstr(row.message));
        EXPECT_EQ(out.r.eps, nullptr);
        return;
    }
    korvaneInvertMeasurement(&view, &s, &out.r);
    const MeasurementRun run{.method = row.method,
                             .n = 6,
                             .side = 0.1,
                             .regularization = row.regularization,
                             .iterations = 3};
    const Measurement all = measurementOf(view);
    const MeasurementResult expected =
        invertMeasurement(row.oneFrequency ? withFrequencies(all, {picked}) : all, run);
    const VectorXd eps = Eigen::Map<const VectorXd>(mclGetPr(out.r.eps), 36);
    EXPECT_EQ(eps, expected.eps);
    EXPECT_EQ(out.r.iterations, expected.iterations);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MeasurementMethod,
    ::testing::Values(
        MeasurementMethodRow{"TheDefault", std::nullopt, false, Method::gaussNewton,
                             Regularization::tv, nullptr},
        MeasurementMethodRow{"GaussNewton", KORVANE_METHOD_GAUSS_NEWTON, false, Method::gaussNewton,
                             Regularization::tv, nullptr},
        MeasurementMethodRow{"Dbim", KORVANE_METHOD_DBIM, false, Method::gaussNewton,
                             Regularization::tikhonov, nullptr},
        MeasurementMethodRow{"BornOnOneFrequency", KORVANE_METHOD_BORN, true, Method::born,
                             Regularization::tv, nullptr},
        MeasurementMethodRow{"Bim", KORVANE_METHOD_BIM, false, Method::bornIterative,
                             Regularization::tv, nullptr},
        MeasurementMethodRow{"Csi", KORVANE_METHOD_CSI, false, Method::csi, Regularization::tv,
                             nullptr},
        MeasurementMethodRow{"MrCsi", KORVANE_METHOD_MR_CSI, false, Method::mrCsi,
                             Regularization::tv, nullptr},
        MeasurementMethodRow{"Som", KORVANE_METHOD_SOM, false, Method::som, Regularization::tv,
                             nullptr},
        MeasurementMethodRow{"BornOnTwoFrequencies", KORVANE_METHOD_BORN, false, Method::born,
                             Regularization::tv, "born is linear and takes one frequency"},
        MeasurementMethodRow{"Search", KORVANE_METHOD_SEARCH, false, Method::search,
                             Regularization::tv,
                             "the search does not invert a measurement: the method must be "
                             "Gauss-Newton, DBIM, Born, BIM, CSI, MR-CSI, SOM, backpropagation "
                             "or LSM"},
        MeasurementMethodRow{"Unknown", 10, false, Method::search, Regularization::tv,
                             "unknown method 10"},
        MeasurementMethodRow{"Negative", -1, false, Method::search, Regularization::tv,
                             "unknown method -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A finite snrDb is the noise level 10^(-snrDb / 20) that Gauss-Newton's weight follows; NaN,
// the default, leaves it unknown. Either way the result carries the noise levels estimated and
// the factors fitted.
TEST_F(Started, AMeasurementsSignalToNoiseRatioIsItsNoiseLevel) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    const Measurement all = measurementOf(view);
    for (const double snrDb : {20.0, std::numeric_limits<double>::quiet_NaN()}) {
        KorvaneMeasurementSettings s = measuredCylinderRun();
        s.snrDb = snrDb;
        MeasurementArrays out;
        korvaneInvertMeasurement(&view, &s, &out.r);
        MeasurementRun run{.n = 6, .side = 0.1, .iterations = 3};
        if (!std::isnan(snrDb)) {
            run.noiseLevel = 0.1;
        }
        const MeasurementResult direct = invertMeasurement(all, run);
        const VectorXd eps = Eigen::Map<const VectorXd>(mclGetPr(out.r.eps), 36);
        EXPECT_EQ(eps, direct.eps) << snrDb;
        // The noise levels estimated: none with a ratio given, otherwise the library's own.
        ASSERT_EQ(mxGetM(out.r.noiseLevels) * mxGetN(out.r.noiseLevels), 2u);
        EXPECT_EQ(direct.estimatedNoise.size(), std::isnan(snrDb) ? 2u : 0u);
        for (std::size_t f = 0; f < 2; ++f) {
            const double level = mclGetPr(out.r.noiseLevels)[f];
            const bool estimated = f < direct.estimatedNoise.size() && direct.estimatedNoise[f];
            EXPECT_EQ(std::isnan(level), !estimated) << snrDb;
            if (estimated) {
                EXPECT_EQ(level, *direct.estimatedNoise[f]);
            }
            // The factors fitted to the map, 1 where none was, as the library's run has them.
            ASSERT_EQ(mxGetM(out.r.factors) * mxGetN(out.r.factors), 2u);
            const double* im = mclGetPi(out.r.factors);
            const cdouble factor(mclGetPr(out.r.factors)[f], im != nullptr ? im[f] : 0.0);
            EXPECT_EQ(factor, direct.factors[f]) << snrDb;
        }
    }
}

// CSI on the cylinder, `iterations` at each frequency, its progress heard by onProgress.
KorvaneMeasurementSettings measuredCylinderCsi(
    int iterations, void (*onProgress)(const KorvaneMeasurementProgress*, void*), void* user) {
    KorvaneMeasurementSettings s = measuredCylinderRun();
    s.method = KORVANE_METHOD_CSI;
    s.iterations = iterations;
    s.onProgress = onProgress;
    s.user = user;
    return s;
}

// What the progress callback heard: each report's frequency, step and mesh.
struct HeardSteps {
    std::vector<int> frequencies, steps, meshes;
    static void Observer(const KorvaneMeasurementProgress* p, void* user) {
        auto* heard = static_cast<HeardSteps*>(user);
        heard->frequencies.push_back(p->frequency);
        heard->steps.push_back(p->step.step);
        heard->meshes.push_back(p->nMesh);
    }
};

// Gauss-Newton hops through 3 GHz on the mesh that its wavelength needs, ten cells a wavelength in
// the densest medium allowed (eps 4: c / 3 GHz / 2 = 0.049965 m, 2.0014 wavelengths over the 0.1 m
// side, so 21 cells), and through 4 GHz, the last, on the run's 24: each report names its mesh.
// CSI stays on the run's.
TEST_F(MeasurementEntry, ReportsTheMeshOfEachFrequencysIterations) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    for (const int method : {KORVANE_METHOD_GAUSS_NEWTON, KORVANE_METHOD_CSI}) {
        KorvaneMeasurementSettings s = measuredCylinderRun();
        s.nMesh = 24;
        s.iterations = 2;
        s.method = method;
        HeardSteps heard;
        s.onProgress = &HeardSteps::Observer;
        s.user = &heard;
        MeasurementArrays out;
        korvaneInvertMeasurement(&view, &s, &out.r);
        ASSERT_FALSE(heard.meshes.empty());
        for (std::size_t k = 0; k < heard.meshes.size(); ++k) {
            const bool hop = method == KORVANE_METHOD_GAUSS_NEWTON && heard.frequencies[k] == 0;
            EXPECT_EQ(heard.meshes[k], hop ? 21 : 24) << method << ", report " << k;
        }
    }
}

// CSI through the public entry, 200 iterations at each frequency, finds the cylinder: the cell
// that holds it (x from 0 to 1/60 m, y from -1/60 to 0 m: column 3 of row 3 from the top, of 0 to
// 5) takes its contrast 0.3 spread over the cell, 1 + 0.3 pi (6 mm)^2 / (1/60 m)^2 = 1.122, and
// every other cell stays near the background. The progress names each frequency, the steps
// numbered on across both.
TEST_F(MeasurementEntry, CsiFindsTheCylinderAndReportsEachFrequency) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    HeardSteps heard;
    const KorvaneMeasurementSettings s = measuredCylinderCsi(200, &HeardSteps::Observer, &heard);
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);

    const double* eps = mclGetPr(out.r.eps);
    const int holder = 3 * 6 + 3;
    const double cell = 0.1 / 6;
    const double inCell = 1 + 0.3 * std::numbers::pi * 0.006 * 0.006 / (cell * cell);
    EXPECT_NEAR(eps[holder], inCell, 0.1 * (inCell - 1));
    for (int c = 0; c < 36; ++c) {
        if (c != holder) {
            EXPECT_LT(eps[c], 1 + 0.15 * (inCell - 1)) << "cell " << c;
        }
    }
    EXPECT_EQ(out.r.iterations, 400);
    ASSERT_EQ(heard.steps.size(), 400u);
    for (int k = 0; k < 400; ++k) {
        EXPECT_EQ(heard.frequencies[static_cast<std::size_t>(k)], k < 200 ? 0 : 1) << k;
        EXPECT_EQ(heard.steps[static_cast<std::size_t>(k)], k + 1);
    }
}

// Gauss-Newton's further settings reach the solver's run: all frequencies at once, the Tikhonov
// penalty and a fixed weight.
TEST_F(MeasurementEntry, TheJointRunsPenaltyAndWeightAreTheSolversOptions) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    KorvaneMeasurementSettings s = measuredCylinderRun();
    s.joint = 1;
    s.regularization = KORVANE_REGULARIZATION_TIKHONOV;
    s.lambda = 0.5;
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);
    const MeasurementRun run{.n = 6,
                             .side = 0.1,
                             .joint = true,
                             .regularization = Regularization::tikhonov,
                             .lambda = 0.5,
                             .iterations = 3};
    const MeasurementResult expected = invertMeasurement(measurementOf(view), run);
    EXPECT_EQ(Eigen::Map<const VectorXd>(mclGetPr(out.r.eps), 36), expected.eps);
    EXPECT_EQ(out.r.iterations, expected.iterations);
}

// The closed forms image the measurement as the solver does; they fit no field, so that every
// misfit and modelled value is NaN and every factor 1.
TEST_F(MeasurementEntry, TheClosedFormsAreTheSolversImages) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    const Measurement all = measurementOf(view);
    for (const bool lsm : {false, true}) {
        KorvaneMeasurementSettings s = measuredCylinderRun();
        s.method = lsm ? KORVANE_METHOD_LSM : KORVANE_METHOD_BACKPROPAGATION;
        const double picked = 3e9;  // backpropagation takes one frequency
        s.frequencies = lsm ? nullptr : &picked;
        s.frequencyCount = lsm ? 0 : 1;
        MeasurementArrays out;
        korvaneInvertMeasurement(&view, &s, &out.r);
        const MeasurementRun run{.method = lsm ? Method::linearSampling : Method::backpropagation,
                                 .n = 6,
                                 .side = 0.1,
                                 .iterations = 3};
        const VectorXd expected =
            imageMeasurement(lsm ? all : withFrequencies(all, {picked}), run, lsm);
        EXPECT_EQ(Eigen::Map<const VectorXd>(mclGetPr(out.r.eps), 36), expected) << lsm;
        const std::size_t frequencies = lsm ? 2 : 1;
        ASSERT_EQ(mxGetM(out.r.misfits) * mxGetN(out.r.misfits), frequencies);
        ASSERT_EQ(mxGetM(out.r.factors) * mxGetN(out.r.factors), frequencies);
        for (std::size_t f = 0; f < frequencies; ++f) {
            EXPECT_TRUE(std::isnan(mclGetPr(out.r.misfits)[f]));
            EXPECT_EQ(mclGetPr(out.r.factors)[f], 1.0);
        }
        EXPECT_TRUE(std::isnan(out.at(out.r.modelled, 0).real()));
        EXPECT_EQ(out.r.iterations, 0);
    }
}

// A stop that the caller's callback gives ends the run after the iteration in which it is asked
// for, with the map so far.
struct StopAfter {
    int steps;
    int heard = 0;
    static void Observer(const KorvaneMeasurementProgress*, void* user) {
        ++static_cast<StopAfter*>(user)->heard;
    }
    static void Observer(const KorvaneProgress*, void* user) {
        ++static_cast<StopAfter*>(user)->heard;
    }
    static int Stop(void* user) {
        const auto* self = static_cast<StopAfter*>(user);
        return self->heard >= self->steps ? 1 : 0;
    }
};

TEST_F(MeasurementEntry, TheCallersStopEndsTheRunAfterItsIteration) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    KorvaneMeasurementSettings s = measuredCylinderRun();
    s.iterations = 5;
    StopAfter stop{2};
    s.onProgress = &StopAfter::Observer;
    s.stop = &StopAfter::Stop;
    s.user = &stop;
    MeasurementArrays out;
    korvaneInvertMeasurement(&view, &s, &out.r);
    EXPECT_EQ(out.r.stopped, 1);
    EXPECT_EQ(out.r.iterations, 2);
    EXPECT_EQ(stop.heard, 2);
    ASSERT_NE(out.r.eps, nullptr);
    EXPECT_GT(Eigen::Map<const VectorXd>(mclGetPr(out.r.eps), 36).maxCoeff(), 1.0);
}

// Two runs side by side: the first asks the library to stop in its first iteration and, before
// that iteration ends, waits until the second has begun and made its first step.
class TwoRunsSideBySide {
  public:
    static void First(const KorvaneMeasurementProgress*, void* user) {
        auto& self = *static_cast<TwoRunsSideBySide*>(user);
        std::unique_lock lock(self.mutex_);
        if (!self.requested_) {
            korvaneRequestStop();
            self.requested_ = true;
            self.changed_.notify_all();
            self.changed_.wait_for(lock, std::chrono::seconds(10), [&] { return self.going_; });
        }
    }
    static void Second(const KorvaneMeasurementProgress*, void* user) {
        auto& self = *static_cast<TwoRunsSideBySide*>(user);
        const std::lock_guard lock(self.mutex_);
        self.going_ = true;
        self.changed_.notify_all();
    }
    void waitForTheRequest() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requested_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false, going_ = false;
};

// The request reaches the run in progress when it is made and not the one begun after it, which
// neither clears it for the first when it begins nor is stopped by it.
TEST_F(MeasurementEntry, AStopRequestedThroughTheLibraryEndsOnlyTheRunsInProgress) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    TwoRunsSideBySide runs;
    const KorvaneMeasurementSettings first =
        measuredCylinderCsi(20, &TwoRunsSideBySide::First, &runs);
    const KorvaneMeasurementSettings second =
        measuredCylinderCsi(20, &TwoRunsSideBySide::Second, &runs);
    korvaneSetThreadCount(1);
    MeasurementArrays stopped, finished;
    std::thread firstRun([&] { korvaneInvertMeasurement(&view, &first, &stopped.r); });
    runs.waitForTheRequest();
    korvaneInvertMeasurement(&view, &second, &finished.r);
    firstRun.join();
    korvaneSetThreadCount(0);
    EXPECT_EQ(stopped.r.stopped, 1);
    EXPECT_EQ(stopped.r.iterations, 1);
    EXPECT_EQ(finished.r.stopped, 0);
    EXPECT_EQ(finished.r.iterations, 40);
}

// The same for korvaneInvert: the search after a generation, Gauss-Newton after an iteration, each
// with the map of a run of just those steps (the search makes nIter - 1 generations).
TEST_F(InvertEntry, TheCallersStopEndsTheRunAfterItsStep) {
    struct Row {
        KorvaneRunSettings settings;
        double nIterOfTwoSteps;
    };
    for (const auto& [settings, nIterOfTwoSteps] : {Row{defaults(), 3}, Row{physical(), 2}}) {
        TwoByTwoRun run;
        run.nIter = scalar(nIterOfTwoSteps);
        korvaneSetSeed(11);
        const std::vector<double> ofTwoSteps = run.invert(&settings);
        run.nIter = scalar(40);
        KorvaneRunSettings s = settings;
        StopAfter stop{2};
        s.onProgress = &StopAfter::Observer;
        s.stop = &StopAfter::Stop;
        s.user = &stop;
        korvaneSetSeed(11);
        EXPECT_EQ(run.invert(&s), ofTwoSteps) << settings.method;
        EXPECT_EQ(stop.heard, 2) << settings.method;
    }
}

// A silent run, for a caller beside the workbench, writes neither the progress file nor the
// driver's summary, which Gauss-Newton's run writes by default.
TEST_F(InvertEntry, ASilentRunWritesNoProgressFileAndNoSummary) {
    const PrivateRuntime runtime("korvane-silent-run");
    const TwoByTwoRun run;
    KorvaneRunSettings s = physical();
    for (const int silent : {1, 0}) {
        s.silent = silent;
        ::testing::internal::CaptureStdout();
        const Handle ret(korvaneInvert(run.nMesh.get(), run.waveLength.get(),
                                       run.matPermittivity.get(), run.nIter.get(),
                                       run.nMesurement.get(), run.matTmpRet.get(), &s));
        EXPECT_EQ(::testing::internal::GetCapturedStdout().empty(), silent == 1);
        EXPECT_EQ(std::filesystem::exists(progressFilePath()), silent == 0);
    }
}

// A freed result holds no array, and freeing it again does nothing.
TEST_F(MeasurementEntry, AFreedResultIsEmpty) {
    const MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    const KorvaneMeasurementSettings s = measuredCylinderRun();
    KorvaneMeasurementResult r{};
    korvaneInvertMeasurement(&view, &s, &r);
    for (int twice = 0; twice < 2; ++twice) {
        korvaneFreeMeasurementResult(&r);
        for (const mxArray* a :
             {r.eps, r.sigma, r.misfits, r.measured, r.modelled, r.noiseLevels, r.factors}) {
            EXPECT_EQ(a, nullptr);
        }
    }
}

// Without calibration the measured field is the values themselves, value by value; a measurement
// that cannot make a run is refused with the same message as by korvaneInvertMeasurement.
TEST_F(MeasurementEntry, TheMeasuredFieldIsTheValuesAsTheLibraryTakesThem) {
    MeasuredCylinder m;
    KorvaneMeasurement view = m.view();
    const Handle field(korvaneMeasuredField(&view));
    ASSERT_EQ(mxGetM(field.get()), m.values.size());
    for (std::size_t k = 0; k < m.values.size(); ++k) {
        EXPECT_EQ(MeasurementArrays::at(field.get(), k), cdouble(m.values[k].re, m.values[k].im));
    }
    m.values[3].receiver = 12;
    view = m.view();
    try {
        korvaneMeasuredField(&view);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("value 4 names frequency 0, transmitter 0 and receiver 12"));
    }
    EXPECT_THROW(korvaneMeasuredField(nullptr), Error);
}

// The field of one small weak cell against the point scatterer of the same contrast and area,
// k0^2 chi A E_inc(c) (-j/4) H0^(2)(k0 |r - c|) (the first Born term; a cell of a twentieth of a
// wavelength or less, so that about a percent of difference is left), its loss a conductivity, each
// frequency's transmitters in turn; the background scatters nothing at all.
TEST_F(MeasurementEntry, TheScatteredFieldOfOneWeakCellIsThatOfAPointScatterer) {
    MeasuredCylinder m;
    const KorvaneMeasurement view = m.view();
    KorvaneMeasurementSettings s = measuredCylinderRun();
    s.nMesh = 3;
    const double cell = 0.005;
    s.side = 3 * cell;  // the middle cell at the centre
    std::vector<double> eps(9, 1.0), sigma(9, 0.0);
    const Handle background(korvaneScatteredField(&view, &s, eps.data(), sigma.data()));
    ASSERT_EQ(mxGetM(background.get()), 12u);
    ASSERT_EQ(mxGetN(background.get()), 8u);
    EXPECT_EQ(realOf(background.get()).norm(), 0.0);
    EXPECT_EQ(Eigen::Map<const MatrixXd>(mclGetPi(background.get()), 12, 8).norm(), 0.0);

    eps[4] = 1.05;
    sigma[4] = 0.01;
    const Handle field(korvaneScatteredField(&view, &s, eps.data(), sigma.data()));
    double worst = 0;
    for (int f = 0; f < 2; ++f) {
        const double omega = 2 * std::numbers::pi * m.frequencies[static_cast<std::size_t>(f)];
        const cdouble chi(0.05, -0.01 / (omega * 8.8541878128e-12));
        for (int t = 0; t < 4; ++t) {
            for (int r = 0; r < 12; ++r) {
                const double rho = std::hypot(m.xr[static_cast<std::size_t>(r)],
                                              m.yr[static_cast<std::size_t>(r)]);
                const cdouble point = m.k0(f) * m.k0(f) * chi * cell * cell *
                                      m.incident(f, t, 0, 0) * -(j / 4.0) *
                                      hankel2(0, m.k0(f) * rho);
                const std::size_t k = static_cast<std::size_t>(r + 12 * (t + 4 * f));
                worst = std::max(worst, std::abs(MeasurementArrays::at(field.get(), k) - point) /
                                            std::abs(point));
            }
        }
    }
    EXPECT_LT(worst, 0.02);
    EXPECT_THROW(korvaneScatteredField(&view, &s, nullptr, nullptr), Error);
    eps[0] = NAN;
    EXPECT_THROW(korvaneScatteredField(&view, &s, eps.data(), nullptr), Error);
}

TEST_F(MeasurementEntry, TheThreadCountIsSetForTheProcessAndANegativeOneRefused) {
    korvaneSetThreadCount(2);
    EXPECT_EQ(threadCount(), 2);
    korvaneSetThreadCount(0);
    EXPECT_GE(threadCount(), 1);
    EXPECT_THROW(korvaneSetThreadCount(-1), Error);
}

TEST_F(MeasurementEntry, RefusesANullArgument) {
    const KorvaneMeasurementSettings s = measuredCylinderRun();
    KorvaneMeasurementResult out{};
    EXPECT_THROW(korvaneInvertMeasurement(nullptr, &s, &out), Error);
}

}  // namespace
}  // namespace korvane::test
