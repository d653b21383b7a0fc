// Gauss-Newton's frequency hop: each frequency's mesh, the iterations numbered on across the
// problems with the maps on the run's mesh, the calibration factors only where the hop fits
// them, and the weight that a stalled misfit held carried to the next problem.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cylinder_series.h"
#include "korvane/regularisation/lambda_choice.h"
#include "korvane/runs/frequency_hop.h"

namespace korvane {
namespace {

using namespace cylinder;

// A disc of eps 1.5 on 24 x 24 cells of 1.2, at the wavelengths 2 and 1 with 8 views: the lower
// frequency needs 16 cells a side (meshForWavelength), the higher the run's 24.
struct HopOfTwo : public ::testing::Test {
    std::vector<double> wavelengths{2.0, 1.0};
    std::vector<std::pair<std::size_t, Index>> asked;  // the models made, frequency and mesh
    std::vector<MatrixXcd> fields;

    HopOfTwo() {
        Cylinder disc{1.5, 0.25, 0.2, -0.1};
        for (std::size_t f = 0; f < wavelengths.size(); ++f) {
            const PhysicalModel model(makePhysicalScene(settings(f), 24));
            fields.push_back(model.field(cylinderMap(model.scene(), disc)));
        }
    }
    PhysicalSettings settings(std::size_t f) const {
        PhysicalSettings at = cylinderSettings(8);
        at.wavelength = wavelengths[f];
        return at;
    }
    HopFrequencies frequencies() {
        HopFrequencies hop{.wavelengths = wavelengths, .side = 1.2, .upper = 4.0, .n = 24};
        hop.modelOn = [this](std::size_t f, Index n) {
            asked.emplace_back(f, n);
            return FrequencyModel{
                std::make_shared<const PhysicalModel>(makePhysicalScene(settings(f), n)),
                wavelengths[f] / wavelengths.front(), 1.0};
        };
        return hop;
    }
    GaussNewtonOptions options() const {
        GaussNewtonOptions gn;
        gn.noiseLevel = 0.01;
        gn.lCurveEachStep = true;
        gn.maxIterations = 2;
        return gn;
    }
};

TEST_F(HopOfTwo, EachFrequencyButTheLastOnTheMeshItsWavelengthNeeds) {
    const HopProblems hop = hopProblems(frequencies(), fields, false, false);
    ASSERT_EQ(hop.count, 2u);
    EXPECT_EQ(hop.make(0).model->side(), 16);
    EXPECT_EQ(hop.make(1).model->side(), 24);
    EXPECT_FALSE(hop.joint);
}

TEST_F(HopOfTwo, AJointRunIsOneProblemOfAllTheFrequenciesOnTheRunsMesh) {
    const HopProblems hop = hopProblems(frequencies(), fields, false, true);
    ASSERT_EQ(hop.count, 1u);
    const HopProblem problem = hop.make(0);
    EXPECT_EQ(problem.model->side(), 24);
    EXPECT_EQ(problem.data.size(), fields[0].size() + fields[1].size());
    EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, Index>>{{0, 24}, {1, 24}}));
}

TEST_F(HopOfTwo, TheIterationsNumberOnWithTheMapsOnTheRunsMesh) {
    std::vector<int> numbers;
    std::vector<std::size_t> started;
    HopSettings settings;
    settings.onFrequency = [&](std::size_t f) { started.push_back(f); };
    settings.onIteration = [&](const IterationReport& report, const VectorXd& t) {
        numbers.push_back(report.iteration);
        EXPECT_EQ(t.size(), 24 * 24);
    };
    const HopResult result =
        hopGaussNewton(hopProblems(frequencies(), fields, false, false), options(), settings);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(static_cast<int>(numbers.size()), result.iterations);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        EXPECT_EQ(numbers[k], static_cast<int>(k) + 1);
    }
    EXPECT_EQ(result.last.t.size(), 24 * 24);
    EXPECT_FALSE(result.stopped);
}

// The higher frequency's data taken at 1.3 times their field at a phase of 0.5 rad: a fitting hop
// finds that factor there; the hop that does not fit them, and a joint run, leave every factor
// at 1.
TEST_F(HopOfTwo, AFactorIsFittedOnlyWhenTheHopFitsThem) {
    const cdouble factor = std::polar(1.3, 0.5);
    fields[1] *= factor;
    HopSettings fitting;
    fitting.fitFactors = true;
    const HopResult fitted =
        hopGaussNewton(hopProblems(frequencies(), fields, false, false), options(), fitting);
    EXPECT_LT(std::abs(fitted.factors[1] - factor), 0.1);
    const HopResult plain =
        hopGaussNewton(hopProblems(frequencies(), fields, false, false), options());
    const HopResult joint =
        hopGaussNewton(hopProblems(frequencies(), fields, false, true), options(), fitting);
    EXPECT_EQ(plain.factors, (std::vector<cdouble>{1.0, 1.0}));
    EXPECT_EQ(joint.factors, std::vector<cdouble>{1.0});
}

// Data with 20 % noise inverted as if they had 0.1 %: the misfit stalls far above that level, and
// the weights follow the rule step by step (a choice fed the same misfits gives each of them), the
// higher frequency starting from the weight that the lower one's misfit held.
TEST_F(HopOfTwo, TheNextFrequencyStartsFromTheWeightTheMisfitHeld) {
    std::mt19937_64 random(5);
    std::normal_distribution<double> normal;
    for (MatrixXcd& field : fields) {
        MatrixXcd noise(field.rows(), field.cols());
        for (cdouble& value : noise.reshaped()) {
            value = {normal(random), normal(random)};
        }
        field += 0.2 * field.norm() / noise.norm() * noise;
    }
    GaussNewtonOptions gn = options();
    gn.noiseLevel = 0.001;
    gn.holdWhereStalled = true;
    gn.maxIterations = 6;
    std::vector<IterationReport> reports;
    std::vector<std::size_t> frequency;
    std::size_t current = 0;
    HopSettings settings;
    settings.onFrequency = [&](std::size_t f) { current = f; };
    settings.onIteration = [&](const IterationReport& report, const VectorXd&) {
        reports.push_back(report);
        frequency.push_back(current);
    };
    hopGaussNewton(hopProblems(frequencies(), fields, false, false), gn, settings);
    LambdaChoice choice = LambdaChoice::discrepancy(0.001, false, true);
    std::size_t k = 0;
    for (; k < reports.size() && frequency[k] == 0; ++k) {
        EXPECT_DOUBLE_EQ(reports[k].lambda, choice.lambda()) << k;
        choice.update(reports[k].misfit);
    }
    ASSERT_TRUE(choice.held());
    ASSERT_LT(k, reports.size());
    EXPECT_DOUBLE_EQ(reports[k].lambda, choice.lambda());
    // Not the usual start, which the higher frequency would otherwise take.
    EXPECT_NE(choice.lambda(), LambdaChoice::kStart);
}

}  // namespace
}  // namespace korvane
