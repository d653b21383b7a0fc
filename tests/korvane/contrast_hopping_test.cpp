// The contrast methods from a start and through several frequencies: a start at the true map
// explains the data at once, hopping finds a lossy disc's loss in the unit of the lowest
// frequency, a map is carried between the frequencies' meshes, and what cannot hop is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "cylinder_series.h"
#include "korvane/runs/contrast_hopping.h"

namespace korvane {
namespace {

using namespace cylinder;

// A disc at (0.2, -0.1) of radius 0.25 in a domain of 1.2 with 16 views and 32 receivers on
// 16 x 16 cells, at the wavelengths 1 and 2/3.
struct HoppingDisc : public ::testing::Test {
    Cylinder disc{1.0, 0.25, 0.2, -0.1};
    std::vector<FrequencyModel> models;

    HoppingDisc() {
        for (const double wavelength : {1.0, 2.0 / 3.0}) {
            PhysicalSettings settings = cylinderSettings(16, 32);
            settings.wavelength = wavelength;
            // eps'' at this frequency per unit of eps'' at the lowest: f_lowest / f.
            models.push_back(
                {std::make_shared<const PhysicalModel>(makePhysicalScene(settings, 16)), wavelength,
                 1.0});
        }
    }
    // The series at each frequency of a disc of eps' - j q f_lowest / f.
    std::vector<MatrixXcd> measured(double epsReal, double q) {
        std::vector<MatrixXcd> fields;
        for (const FrequencyModel& m : models) {
            disc.eps = {epsReal, -q * m.lossScale};
            fields.push_back(seriesAtReceivers(m.model->scene(), disc));
        }
        return fields;
    }
    // The integral of eps - 1 around the disc over the disc's area.
    cdouble inside(const VectorXcd& eps) const {
        const PhysicalScene& scene = models.front().model->scene();
        cdouble integral = 0;
        for (Index c = 0; c < eps.size(); ++c) {
            if (std::hypot(scene.xn(c) - disc.cx, scene.yn(c) - disc.cy) < 1.5 * disc.radius) {
                integral += (eps(c) - 1.0) * scene.d * scene.d;
            }
        }
        return integral / (std::numbers::pi * disc.radius * disc.radius);
    }
};

// The model's own field of a map: sources chi E of that map explain it exactly, so that the first
// iteration from there leaves only the solver's tolerance; from backpropagation it does not.
TEST_F(HoppingDisc, AStartAtTheTrueMapExplainsTheDataAtOnce) {
    const PhysicalModel& model = models.front().tm("CSI");
    disc.eps = 1.5;
    const VectorXcd truth = cylinderMap(model.scene(), disc);
    const MatrixXcd field = model.field(truth);
    for (const Method method : {Method::csi, Method::mrCsi, Method::som}) {
        ContrastOptions options{.upper = 3.0, .maxIterations = 1};
        const double own = runContrastMethod(model, field, options, method).misfit;
        options.start = truth;
        const double fromTruth = runContrastMethod(model, field, options, method).misfit;
        EXPECT_GT(own, 1e-3) << static_cast<int>(method);
        EXPECT_LT(fromTruth, 1e-9) << static_cast<int>(method);
    }
}

// eps'' = 0.3 at the lower frequency, 0.2 at the higher: hopping keeps the loss in the lower
// frequency's unit, and numbers the iterations on.
TEST_F(HoppingDisc, HoppingFindsALossyDiscInTheLowestFrequencysUnit) {
    for (const Method method : {Method::bornIterative, Method::csi, Method::mrCsi}) {
        std::vector<int> numbers;
        std::vector<std::size_t> frequencies;
        ContrastOptions options{.lossy = true,
                                .upper = 3.0,
                                .maxIterations = method == Method::bornIterative ? 10 : 150};
        options.onIteration = [&](const IterationReport& r, const VectorXcd&) {
            numbers.push_back(r.iteration);
        };
        const ContrastResult r =
            hopContrastMethod(models, measured(1.4, 0.3), options, method,
                              [&](std::size_t f) { frequencies.push_back(f); });
        EXPECT_NEAR(inside(r.eps).real(), 0.4, 0.06) << static_cast<int>(method);
        EXPECT_NEAR(-inside(r.eps).imag(), 0.3, 0.06) << static_cast<int>(method);
        EXPECT_EQ(frequencies, (std::vector<std::size_t>{0, 1}));
        ASSERT_EQ(static_cast<int>(numbers.size()), r.iterations);
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            EXPECT_EQ(numbers[k], static_cast<int>(k) + 1);
        }
    }
}

// The lower frequency on 12 x 12 cells, the higher on 16 x 16: its start is the lower one's map
// carried to its mesh, every iteration's map and the result are on the higher one's, and the
// disc's contrast comes out as on one mesh.
TEST_F(HoppingDisc, CarriesTheMapToTheNextFrequencysMesh) {
    const std::vector<MatrixXcd> fields = measured(1.5, 0);
    PhysicalSettings coarse = cylinderSettings(16, 32);
    std::vector<FrequencyModel> meshes = models;
    meshes.front().model = std::make_shared<const PhysicalModel>(makePhysicalScene(coarse, 12));
    std::vector<Index> sizes;
    ContrastOptions options{.upper = 3.0, .maxIterations = 10};
    options.onIteration = [&](const IterationReport&, const VectorXcd& eps) {
        sizes.push_back(eps.size());
    };
    const ContrastResult r = hopContrastMethod(meshes, fields, options, Method::bornIterative);
    ASSERT_EQ(r.eps.size(), 256);
    EXPECT_EQ(sizes, std::vector<Index>(sizes.size(), 256));
    EXPECT_NEAR(inside(r.eps).real(), 0.5, 0.075);
}

// Several polarisations hop as one: the same data twice by CSI and MR-CSI give the one
// polarisation's hop's map, and a lossy disc's loss comes out in the lowest frequency's unit as
// there.
TEST_F(HoppingDisc, SeveralPolarisationsHopAsOne) {
    const std::vector<MatrixXcd> fields = measured(1.4, 0.3);
    for (const Method method : {Method::csi, Method::mrCsi}) {
        const ContrastOptions options{.lossy = true, .upper = 3.0, .maxIterations = 20};
        const ContrastResult one = hopContrastMethod(models, fields, options, method);
        const ContrastResult twice =
            hopContrastMethod({{models, fields}, {models, fields}}, options, method);
        EXPECT_LT((twice.eps - one.eps).norm(), 1e-9 * one.eps.norm()) << static_cast<int>(method);
        EXPECT_EQ(twice.iterations, 40) << static_cast<int>(method);
    }
}

TEST_F(HoppingDisc, WhatCannotHopIsRefused) {
    const std::vector<MatrixXcd> fields = measured(1.5, 0);
    const ContrastOptions options{.upper = 3.0, .maxIterations = 5};
    EXPECT_THROW(hopContrastMethod(models, fields, options, Method::born), Error);
    EXPECT_THROW(hopContrastMethod(models, {fields.front()}, options, Method::csi), Error);
    EXPECT_THROW(hopContrastMethod({}, {}, options, Method::csi), Error);
    EXPECT_THROW(hopContrastMethod({{models, fields}, {{models.front()}, {fields.front()}}},
                                   options, Method::csi),
                 Error);
    try {
        hopContrastMethod({{models, fields}, {models, fields}}, options, Method::bornIterative);
        ADD_FAILURE() << "BIM inverted two polarisations together";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "born, bim and som invert one polarisation at a time; csi and mr-csi invert "
                     "TM and TE together");
    }
    ContrastOptions badStart = options;
    badStart.start = VectorXcd::Ones(5);
    EXPECT_THROW(runContrastMethod(models.front().tm("CSI"), fields.front(), badStart, Method::csi),
                 Error);
}

}  // namespace
}  // namespace korvane
