// The public run entry korvaneInvert: its default settings, the physical model's settings and
// the clear errors for bad ones; and the wavelength check that every scene of a run goes through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "korvane/reconstruction/reconstruct.h"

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
                    "the physical model is inverted by Gauss-Newton only"},
        BadSettings{"UnknownMethod", [](auto& s) { s.method = 5; }, "unknown method 5"},
        BadSettings{"NaNSnr", [](auto& s) { s.snrDb = kNaN; },
                    "snrDb must be a finite number or infinity (no noise), not nan"},
        BadSettings{"DataRefinementZero", [](auto& s) { s.dataRefinement = 0; },
                    "dataRefinement must be from 1 to 16, not 0"},
        BadSettings{"NegativeFrequency", [](auto& s) { s.frequency = -1; },
                    "frequency must be a positive finite number or 0 (at waveLength), not -1"}),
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

}  // namespace
}  // namespace korvane::test
