// A synthesised run in TE: the measurement made from the true map is E_theta of the TE series,
// plane waves and line sources alike, and a run of a method without a TE form, or of the
// specified model, is refused with a clear message.
#include <gtest/gtest.h>

#include <string>

#include "korvane/runs/reconstruct.h"
#include "te_series.h"

namespace korvane {
namespace {

using namespace cylinder;

struct SynthesisCase {
    const char* name;
    std::optional<double> sourceRadius;  // none: plane waves
};

class TeSynthesis : public ::testing::TestWithParam<SynthesisCase> {};

// A disc of 1.5, radius 0.3 wavelength, on 32 x 32 cells of a domain of 1.2 wavelengths: the
// synthesised TE measurement is within 3 % of the series (the model's own error at this mesh), and
// the TM one, of the other field, is nowhere near it.
TEST_P(TeSynthesis, MeasuresETheta) {
    const Index n = 32;
    PhysicalSettings settings = cylinderSettings(8, 24);
    settings.sourceRadius = GetParam().sourceRadius;
    const PhysicalScene scene = makePhysicalScene(settings, n);
    const Cylinder disc{1.5, 0.3, 0.0, 0.0};
    const MatrixXd map = cylinderMap(scene, disc).real().reshaped(n, n);
    RunOptions options{.incidences = settings.incidences,
                       .model = Model::physical,
                       .side = settings.side,
                       .radius = settings.radius,
                       .sourceRadius = settings.sourceRadius,
                       .polarisation = Polarisation::te};
    const MatrixXcd series = teSeriesAtReceivers(scene, {disc});
    const auto errorOf = [&](const RunOptions& o) {
        const MatrixXcd field =
            synthesiseMeasurement(static_cast<double>(n), settings.wavelength, map,
                                  static_cast<double>(settings.receivers), o);
        return (field - series).norm() / series.norm();
    };
    EXPECT_LT(errorOf(options), 0.03);
    options.polarisation = Polarisation::tm;
    EXPECT_GT(errorOf(options), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Sources, TeSynthesis,
                         ::testing::Values(SynthesisCase{"PlaneWaves", std::nullopt},
                                           SynthesisCase{"LineSources", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedRun {
    const char* name;
    Method method;
    Model model;
    const char* message;
};

class TeRunWithout : public ::testing::TestWithParam<RefusedRun> {};

TEST_P(TeRunWithout, ATeFormIsRefused) {
    const RefusedRun& c = GetParam();
    const RunOptions options{
        .method = c.method, .incidences = 4, .model = c.model, .polarisation = Polarisation::te};
    try {
        reconstruct(4, 1.0, MatrixXd::Ones(4, 4), 2, 8, options);
        ADD_FAILURE() << "the run was made";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

constexpr const char* kNoTeContrast =
    "born, bim and som have no TE form: TE data are inverted by gauss-newton, dbim, csi or mr-csi";
constexpr const char* kNoTeClosedForm =
    "backpropagation and lsm have no TE form: TE data are inverted by gauss-newton, dbim, csi or "
    "mr-csi";
constexpr const char* kNoPolarisation =
    "the specified model has no polarisation: a TE run takes the physical model";

INSTANTIATE_TEST_SUITE_P(
    Methods, TeRunWithout,
    ::testing::Values(
        RefusedRun{"Born", Method::born, Model::physical, kNoTeContrast},
        RefusedRun{"Bim", Method::bornIterative, Model::physical, kNoTeContrast},
        RefusedRun{"Som", Method::som, Model::physical, kNoTeContrast},
        RefusedRun{"Backpropagation", Method::backpropagation, Model::physical, kNoTeClosedForm},
        RefusedRun{"Lsm", Method::linearSampling, Model::physical, kNoTeClosedForm},
        RefusedRun{"SpecifiedSearch", Method::search, Model::specified, kNoPolarisation},
        RefusedRun{"SpecifiedGaussNewton", Method::gaussNewton, Model::specified, kNoPolarisation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TeSynthesis, OfTheSpecifiedModelIsRefused) {
    const RunOptions options{.polarisation = Polarisation::te};
    EXPECT_THROW(synthesiseMeasurement(4, 1.0, MatrixXd::Ones(4, 4), 8, options), Error);
}

}  // namespace
}  // namespace korvane
