// The runner's command line and the greys of its picture.
#include "invert/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "map_files/input_error.h"
#include "map_files/map_image.h"

#include "param_names.h"

namespace invert {
namespace {

Options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "korvane-invert");
    return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, DefaultsAreTheWorkbenchsValues) {
    const Options o = parse({});
    EXPECT_FALSE(o.mapPath);
    EXPECT_EQ(o.iterations, 2000);
    EXPECT_EQ(o.wavelength, 0.25);
    EXPECT_EQ(o.receivers, 25);
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.snrDb);
    EXPECT_EQ(o.method, korvane::Method::search);
    EXPECT_EQ(o.regularization, korvane::Regularization::tv);
    EXPECT_FALSE(o.lambda);
    EXPECT_EQ(o.incidences, 5);
    EXPECT_FALSE(o.measureOnly);
    EXPECT_EQ(o.model, korvane::Model::specified);
    EXPECT_FALSE(o.side);
    EXPECT_FALSE(o.radius);
    EXPECT_FALSE(o.upper);
    EXPECT_FALSE(o.dataMap);
    EXPECT_FALSE(o.field);
}

TEST(Options, TakeValuesAfterASpaceOrAnEqualsSign) {
    const Options o = parse({"--iterations", "50", "--seed=18446744073709551615", "map.txt",
                             "--snr=-3.5", "--wavelength", "0.5", "--receivers=8", "--out", "o.txt",
                             "--image=i.png", "--history", "h.csv"});
    EXPECT_EQ(o.mapPath, "map.txt");
    EXPECT_EQ(o.iterations, 50);
    EXPECT_EQ(o.seed, 18446744073709551615u);
    EXPECT_EQ(o.snrDb, -3.5);
    EXPECT_EQ(o.wavelength, 0.5);
    EXPECT_EQ(o.receivers, 8);
    EXPECT_EQ(o.out, "o.txt");
    EXPECT_EQ(o.image, "i.png");
    EXPECT_EQ(o.history, "h.csv");
}

TEST(Options, TheLastOfARepeatedOptionCounts) {
    EXPECT_EQ(parse({"--iterations", "50", "--iterations=60"}).iterations, 60);
}

struct GoodCommandLine {
    std::vector<const char*> args;
    std::function<void(const Options&)> expect;
};

void PrintTo(const GoodCommandLine& g, std::ostream* os) {
    std::string args;
    for (const char* arg : g.args) {
        args += std::string(arg) + " ";
    }
    *os << plainName(args);
}

class TakesAValue : public ::testing::TestWithParam<GoodCommandLine> {};

TEST_P(TakesAValue, OfTheMethodAndItsSettings) {
    GetParam().expect(parse(GetParam().args));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, TakesAValue,
    ::testing::Values(GoodCommandLine{{"--method", "search"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.method, korvane::Method::search);
                                      }},
                      GoodCommandLine{{"--method=gauss-newton"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.method, korvane::Method::gaussNewton);
                                      }},
                      GoodCommandLine{{"--regularization", "tikhonov"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.regularization,
                                                    korvane::Regularization::tikhonov);
                                      }},
                      GoodCommandLine{{"--regularization=tv"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.regularization, korvane::Regularization::tv);
                                      }},
                      GoodCommandLine{{"--lambda", "2.5e-3"},
                                      [](const Options& o) { EXPECT_EQ(o.lambda, 2.5e-3); }},
                      GoodCommandLine{{"--lambda", "1e-300"},
                                      [](const Options& o) { EXPECT_EQ(o.lambda, 1e-300); }},
                      GoodCommandLine{{"--lambda", "3", "--lambda=auto"},
                                      [](const Options& o) { EXPECT_FALSE(o.lambda); }},
                      GoodCommandLine{{"--incidences", "1"},
                                      [](const Options& o) { EXPECT_EQ(o.incidences, 1); }},
                      GoodCommandLine{{"--incidences=16"},
                                      [](const Options& o) { EXPECT_EQ(o.incidences, 16); }},
                      GoodCommandLine{{"--method", "none", "--field", "f.csv"},
                                      [](const Options& o) {
                                          EXPECT_TRUE(o.measureOnly);
                                          EXPECT_EQ(o.field, "f.csv");
                                      }},
                      GoodCommandLine{
                          {"--model", "physical", "--method", "gauss-newton"},
                          [](const Options& o) { EXPECT_EQ(o.model, korvane::Model::physical); }},
                      GoodCommandLine{
                          {"--model=specified"},
                          [](const Options& o) { EXPECT_EQ(o.model, korvane::Model::specified); }},
                      GoodCommandLine{
                          {"--model", "physical", "--method=none", "--field=f.csv", "--side", "0.5",
                           "--radius", "0.3536", "--upper", "1.5", "--data-map", "fine.txt"},
                          [](const Options& o) {
                              EXPECT_EQ(o.side, 0.5);
                              EXPECT_EQ(o.radius, 0.3536);
                              EXPECT_EQ(o.upper, 1.5);
                              EXPECT_EQ(o.dataMap, "fine.txt");
                          }},
                      GoodCommandLine{
                          {"--model", "physical", "--method", "gauss-newton", "--upper", "1.0001"},
                          [](const Options& o) { EXPECT_EQ(o.upper, 1.0001); }},
                      GoodCommandLine{{}, [](const Options& o) { EXPECT_FALSE(o.threads); }},
                      GoodCommandLine{{"--threads", "1"},
                                      [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
                      GoodCommandLine{
                          {"--model", "physical", "--method", "gauss-newton", "--frequencies",
                           "4e9,2e9,6.5e9", "--joint", "--side", "0.15", "--radius", "0.76",
                           "--tx-radius", "0.72"},
                          [](const Options& o) {
                              EXPECT_EQ(o.frequencies, (std::vector<double>{4e9, 2e9, 6.5e9}));
                              EXPECT_TRUE(o.joint);
                              EXPECT_EQ(o.txRadius, 0.72);
                          }},
                      GoodCommandLine{{"--model", "physical", "--method", "gauss-newton",
                                       "--frequencies", "3e9", "--sigma-map", "s.txt", "--lossy",
                                       "--upper-loss", "0.5", "--out-sigma", "o.txt"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.sigmaMap, "s.txt");
                                          EXPECT_TRUE(o.lossy);
                                          EXPECT_EQ(o.upperLoss, 0.5);
                                          EXPECT_EQ(o.outSigma, "o.txt");
                                      }},
                      GoodCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh",
                                       "64", "--side", "0.15", "--centre", "0.01,-0.02"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.model, korvane::Model::physical);
                                          EXPECT_EQ(o.method, korvane::Method::gaussNewton);
                                          EXPECT_FALSE(o.fresnelLayout.transmitters);
                                          EXPECT_FALSE(o.fresnelLayout.receivers);
                                          EXPECT_FALSE(o.fresnelLayout.txRadius);
                                          EXPECT_FALSE(o.fresnelLayout.rxRadius);
                                          EXPECT_EQ(o.iterations, 5);
                                          EXPECT_EQ(o.centreX, 0.01);
                                          EXPECT_EQ(o.centreY, -0.02);
                                      }},
                      GoodCommandLine{
                          {"--data", "f.txt", "--data-format", "fresnel", "--mesh", "64", "--side",
                           "0.15"},
                          [](const Options& o) { EXPECT_EQ(o.calibration, Calibration::facing); }},
                      GoodCommandLine{{"--data", "dielTM_dec8f.txt", "--data-format", "fresnel",
                                       "--mesh", "64", "--side", "0.15"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.polarisation, korvane::Polarisation::tm);
                                      }},
                      GoodCommandLine{
                          {"--data", "../data/FoamDielExtTE.txt", "--data-format", "fresnel",
                           "--mesh", "64", "--side", "0.15", "--method", "dbim"},
                          [](const Options& o) {
                              EXPECT_EQ(o.polarisation, korvane::Polarisation::te);
                              EXPECT_EQ(o.method, korvane::Method::gaussNewton);
                          }},
                      GoodCommandLine{{"--data", "FoamDielExtTE.txt", "--data-format", "fresnel",
                                       "--mesh", "64", "--side", "0.15", "--method", "mr-csi"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.polarisation, korvane::Polarisation::te);
                                          EXPECT_EQ(o.method, korvane::Method::mrCsi);
                                      }},
                      GoodCommandLine{{"--data", "FoamDielExtTE.txt", "--data-format", "fresnel",
                                       "--mesh", "64", "--side", "0.15", "--polarisation", "tm",
                                       "--method", "csi"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.polarisation, korvane::Polarisation::tm);
                                      }},
                      GoodCommandLine{
                          {"--model", "physical", "--polarisation", "te", "--method", "csi"},
                          [](const Options& o) {
                              EXPECT_EQ(o.polarisation, korvane::Polarisation::te);
                              EXPECT_EQ(o.method, korvane::Method::csi);
                          }},
                      GoodCommandLine{{"--model", "physical", "--polarisation", "te", "--method",
                                       "none", "--field", "f.csv"},
                                      [](const Options& o) { EXPECT_TRUE(o.measureOnly); }},
                      GoodCommandLine{
                          {"--data", "f.txt", "--data-format", "fresnel", "--mesh", "64",
                           "--side", "0.15", "--calibration", "least-squares"},
                          [](const Options& o) {
                              EXPECT_EQ(o.calibration, Calibration::leastSquares);
                          }},
                      GoodCommandLine{{"--data", "f.txt", "--data-format", "fresnel",
                                       "--mesh", "64", "--side", "0.15", "--tx-turn", "-2.5"},
                                      [](const Options& o) { EXPECT_EQ(o.txTurn, -2.5); }},
                      GoodCommandLine{{"--model", "physical", "--method", "dbim"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.method, korvane::Method::gaussNewton);
                                          EXPECT_EQ(o.regularization,
                                                    korvane::Regularization::tikhonov);
                                          EXPECT_FALSE(o.compares());
                                      }},
                      GoodCommandLine{
                          {"--model", "physical", "--method", "born"},
                          [](const Options& o) { EXPECT_EQ(o.method, korvane::Method::born); }},
                      GoodCommandLine{{"--model", "physical", "--method", "bim"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.method, korvane::Method::bornIterative);
                                      }},
                      GoodCommandLine{
                          {"--model", "physical", "--method", "mr-csi"},
                          [](const Options& o) { EXPECT_EQ(o.method, korvane::Method::mrCsi); }},
                      GoodCommandLine{{"--model", "physical", "--method", "gauss-newton,csi,som",
                                       "--repeat", "3", "--table", "t.csv"},
                                      [](const Options& o) {
                                          EXPECT_EQ(o.methods, (std::vector<std::string>{
                                                                   "gauss-newton", "csi", "som"}));
                                          EXPECT_EQ(o.repeat, 3);
                                          EXPECT_EQ(o.table, "t.csv");
                                          EXPECT_TRUE(o.compares());
                                      }},
                      // The default radius is three wavelengths at the lowest frequency: 0.3 m at 3
                      // GHz.
                      GoodCommandLine{{"--model", "physical", "--method", "gauss-newton",
                                       "--frequencies", "3e9,6e9", "--side", "0.2"},
                                      [](const Options& o) { EXPECT_FALSE(o.radius); }}));

// Each layout option given overrides the file's value alone; the others stay the file's.
INSTANTIATE_TEST_SUITE_P(
    FresnelLayout, TakesAValue,
    ::testing::Values(
        GoodCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                         "0.1", "--transmitters", "18", "--rx-radius", "1.5"},
                        [](const Options& o) {
                            EXPECT_EQ(o.fresnelLayout.transmitters, 18);
                            EXPECT_FALSE(o.fresnelLayout.receivers);
                            EXPECT_FALSE(o.fresnelLayout.txRadius);
                            EXPECT_EQ(o.fresnelLayout.rxRadius, 1.5);
                        }},
        GoodCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                         "0.1", "--receivers", "360", "--tx-radius", "1.67"},
                        [](const Options& o) {
                            EXPECT_FALSE(o.fresnelLayout.transmitters);
                            EXPECT_EQ(o.fresnelLayout.receivers, 360);
                            EXPECT_EQ(o.fresnelLayout.txRadius, 1.67);
                            EXPECT_FALSE(o.fresnelLayout.rxRadius);
                        }}));

// On --data each method runs its own iterations per frequency, unless --iterations gives them; a
// comparison's list starts from its first method's (each method then takes its own).
struct DataIterations {
    const char* methods;
    const char* given;  // the value of --iterations; null: not given
    int iterations;
};

void PrintTo(const DataIterations& d, std::ostream* os) {
    *os << plainName(std::string(d.methods) +
                     (d.given != nullptr ? " " + std::string(d.given) : ""));
}

class TakesItsIterationsOnData : public ::testing::TestWithParam<DataIterations> {};

TEST_P(TakesItsIterationsOnData, PerFrequency) {
    std::vector<const char*> args{"--data", "f.txt", "--mesh",   "8",
                                  "--side", "0.1",   "--method", GetParam().methods};
    if (GetParam().given != nullptr) {
        args.insert(args.end(), {"--iterations", GetParam().given});
    }
    const Options o = parse(args);
    EXPECT_EQ(o.iterations, GetParam().iterations);
    EXPECT_EQ(o.iterationsGiven, GetParam().given != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, TakesItsIterationsOnData,
    ::testing::Values(DataIterations{"gauss-newton", nullptr, 5},
                      DataIterations{"dbim", nullptr, 5}, DataIterations{"born", nullptr, 5},
                      DataIterations{"bim", nullptr, 5}, DataIterations{"csi", nullptr, 200},
                      DataIterations{"mr-csi", nullptr, 200}, DataIterations{"som", nullptr, 200},
                      DataIterations{"csi", "30", 30}, DataIterations{"bim", "20", 20},
                      DataIterations{"gauss-newton", "12", 12},
                      DataIterations{"mr-csi,gauss-newton", nullptr, 200}));

struct BadCommandLine {
    std::vector<const char*> args;
    const char* message;
};

void PrintTo(const BadCommandLine& b, std::ostream* os) {
    *os << plainName(b.message);
}

class RefusesACommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(RefusesACommandLine, NamingTheOptionAndTheValue) {
    try {
        parse(GetParam().args);
        FAIL() << "no error";
    } catch (const map_files::InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusesACommandLine,
    ::testing::Values(
        BadCommandLine{{"--iterations", "many"},
                       "korvane-invert: --iterations: 'many' is not a whole number"},
        BadCommandLine{{"--iterations=1"},
                       "korvane-invert: --iterations: 1 is below the least value, 2"},
        BadCommandLine{{"--receivers", "2.5"},
                       "korvane-invert: --receivers: '2.5' is not a whole number"},
        BadCommandLine{{"--wavelength", "0"}, "korvane-invert: --wavelength: 0 is not above 0"},
        BadCommandLine{{"--snr", "inf"}, "korvane-invert: --snr: 'inf' is not a finite number"},
        BadCommandLine{{"--seed", "-1"},
                       "korvane-invert: --seed: '-1' is not a whole number from 0 to 2^64-1"},
        BadCommandLine{{"--out"}, "korvane-invert: --out: 1 required FILE missing"},
        BadCommandLine{{"--threads", "0"},
                       "korvane-invert: --threads: 0 is below the least value, 1"},
        BadCommandLine{{"--threads", "two"},
                       "korvane-invert: --threads: 'two' is not a whole number"},
        BadCommandLine{{"--method", "newton"},
                       "korvane-invert: --method: 'newton' is not one of search, gauss-newton, "
                       "dbim, backpropagation, born, bim, csi, mr-csi, som, lsm, none"},
        BadCommandLine{{"--method=Search"},
                       "korvane-invert: --method: 'Search' is not one of search, gauss-newton, "
                       "dbim, backpropagation, born, bim, csi, mr-csi, som, lsm, none"},
        BadCommandLine{{"--method", "\x1b[2J"},
                       "korvane-invert: --method: '\\x1b[2J' is not one of search, gauss-newton, "
                       "dbim, backpropagation, born, bim, csi, mr-csi, som, lsm, none"},
        BadCommandLine{{"--regularization", "l1"},
                       "korvane-invert: --regularization: 'l1' is not one of tv, tikhonov"},
        BadCommandLine{{"--lambda", "0"},
                       "korvane-invert: --lambda: '0' is neither auto nor a finite number above 0"},
        BadCommandLine{{"--lambda", "-1e-3"},
                       "korvane-invert: --lambda: '-1e-3' is neither auto "
                       "nor a finite number above 0"},
        BadCommandLine{{"--lambda=inf"},
                       "korvane-invert: --lambda: 'inf' is neither auto nor a "
                       "finite number above 0"},
        BadCommandLine{{"--lambda", "nan"},
                       "korvane-invert: --lambda: 'nan' is neither auto nor "
                       "a finite number above 0"},
        BadCommandLine{{"--lambda", "automatic"},
                       "korvane-invert: --lambda: 'automatic' is "
                       "neither auto nor a finite number above 0"},
        BadCommandLine{{"--incidences", "0"},
                       "korvane-invert: --incidences: 0 is below the least value, 1"},
        BadCommandLine{{"--incidences=-5"},
                       "korvane-invert: --incidences: -5 is below the least value, 1"},
        BadCommandLine{{"--incidences", "2.5"},
                       "korvane-invert: --incidences: '2.5' is not a whole number"},
        BadCommandLine{{"--model", "quantum"},
                       "korvane-invert: --model: 'quantum' is not one of specified, physical"},
        BadCommandLine{{"--model", "physical"},
                       "korvane-invert: --model: physical is inverted by --method gauss-newton "
                       "(or none), not search"},
        BadCommandLine{{"--model", "physical", "--method", "search"},
                       "korvane-invert: --model: physical is inverted by --method gauss-newton "
                       "(or none), not search"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--side", "0"},
                       "korvane-invert: --side: 0 is not above 0"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--side", "-1"},
                       "korvane-invert: --side: -1 is not above 0"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--side", "wide"},
                       "korvane-invert: --side: 'wide' is not a number"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--radius", "inf"},
                       "korvane-invert: --radius: 'inf' is not a finite number"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--radius", "0.125"},
                       "korvane-invert: --radius: 0.125 lies inside the domain of side 0.25: the "
                       "receivers' circle needs a radius above 0.17677669529663687"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--side", "2"},
                       "korvane-invert: --radius: 0.75 (three wavelengths) lies inside the domain "
                       "of side 2: the receivers' circle needs a radius above 1.414213562373095"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--upper", "1"},
                       "korvane-invert: --upper: 1 is not above 1"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--upper", "0.5"},
                       "korvane-invert: --upper: 0.5 is not above 1"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--upper", "nan"},
                       "korvane-invert: --upper: 'nan' is not a finite number"},
        BadCommandLine{{"--side", "0.5"},
                       "korvane-invert: --side: only the physical model takes it; add --model "
                       "physical"},
        BadCommandLine{{"--data-map", "fine.txt"},
                       "korvane-invert: --data-map: only the physical model takes it; add "
                       "--model physical"},
        BadCommandLine{{"--method", "none"},
                       "korvane-invert: --method: none only writes the measurement, and --field "
                       "FILE is not given"},
        BadCommandLine{{"--method", "none", "--field", "f.csv", "--out", "r.txt"},
                       "korvane-invert: --out: --method none makes no reconstruction to write"},
        BadCommandLine{{"--method", "none", "--field", "f.csv", "--image", "r.png"},
                       "korvane-invert: --image: --method none makes no reconstruction to write"},
        BadCommandLine{{"--method", "none", "--field", "f.csv", "--history", "h.csv"},
                       "korvane-invert: --history: --method none makes no reconstruction to "
                       "write"},
        BadCommandLine{{"--frequencies", "2e9"},
                       "korvane-invert: --frequencies: only the physical model takes it; add "
                       "--model physical"},
        BadCommandLine{{"--lossy"},
                       "korvane-invert: --lossy: only the physical model takes it; add --model "
                       "physical"},
        BadCommandLine{
            {"--model", "physical", "--method", "gauss-newton", "--frequencies", "2e9,,4e9"},
            "korvane-invert: --frequencies: '' is not a frequency in Hz (a finite "
            "number above 0)"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--frequencies", "-1e9"},
                       "korvane-invert: --frequencies: '-1e9' is not a frequency in Hz (a finite "
                       "number above 0)"},
        BadCommandLine{
            {"--model", "physical", "--method", "gauss-newton", "--frequencies", "2e9,inf"},
            "korvane-invert: --frequencies: 'inf' is not a frequency in Hz (a finite "
            "number above 0)"},
        BadCommandLine{
            {"--model", "physical", "--method", "gauss-newton", "--frequencies", "2e9,2e9"},
            "korvane-invert: --frequencies: 2e9 is given twice"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--frequencies", "2e9",
                        "--wavelength", "0.15"},
                       "korvane-invert: --wavelength: with --frequencies the wavelengths are c / "
                       "f and lengths are in metres; give one or the other"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--sigma-map", "s.txt"},
                       "korvane-invert: --sigma-map: a conductivity needs --frequencies; for one "
                       "frequency in the unit of --wavelength write MAP's lossy cells as eps' - j "
                       "eps'', e.g. 2.5-0.8j"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--out-sigma", "s.txt"},
                       "korvane-invert: --out-sigma: the loss is reconstructed only with --lossy"},
        BadCommandLine{{"--model", "physical", "--method", "none", "--field", "f.csv", "--lossy",
                        "--out-sigma", "s.txt"},
                       "korvane-invert: --out-sigma: --method none makes no reconstruction to "
                       "write"},
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--tx-radius", "0.1"},
                       "korvane-invert: --tx-radius: 0.1 lies inside the domain of side 0.25: the "
                       "sources' circle needs a radius above 0.17677669529663687"},
        // One wavelength at 1 GHz is 0.3 m, so the default radius 0.9 m lies inside a 2 m domain.
        BadCommandLine{{"--model", "physical", "--method", "gauss-newton", "--frequencies", "1e9",
                        "--side", "2"},
                       "korvane-invert: --radius: 0.899377374 (three wavelengths) lies inside the "
                       "domain of side 2: the receivers' circle needs a radius above "
                       "1.414213562373095"},
        BadCommandLine{{"--method", "lsm"},
                       "korvane-invert: --method: all methods but search, gauss-newton and dbim "
                       "work on the physical model; add --model physical"},
        BadCommandLine{{"--method", "csi"},
                       "korvane-invert: --method: all methods but search, gauss-newton and dbim "
                       "work on the physical model; add --model physical"},
        BadCommandLine{{"--model", "physical", "--method", "dbim", "--regularization", "tv"},
                       "korvane-invert: --regularization: dbim is gauss-newton with the tikhonov "
                       "penalty"},
        BadCommandLine{
            {"--data", "f.txt", "--mesh", "8", "--side", "0.1", "--method", "lsm", "--joint"},
            "korvane-invert: --joint: backpropagation and lsm are closed forms (lsm "
            "combines its frequencies' indicators); only gauss-newton inverts the "
            "frequencies jointly"},
        BadCommandLine{{"--model", "physical", "--method", "csi,lsm"},
                       "korvane-invert: --method: lsm makes no permittivity map to compare; give "
                       "it alone"},
        BadCommandLine{{"--model", "physical", "--method", "csi,som,csi"},
                       "korvane-invert: --method: csi is given twice"},
        BadCommandLine{{"--model", "physical", "--method", "csi,cs"},
                       "korvane-invert: --method: 'cs' is not one of search, gauss-newton, dbim, "
                       "backpropagation, born, bim, csi, mr-csi, som, lsm, none"},
        BadCommandLine{{"--model", "physical", "--method", "csi,som", "--out", "o.txt"},
                       "korvane-invert: --out: a comparison of methods writes --table and --image "
                       "only"},
        BadCommandLine{{"--model", "physical", "--method", "csi,som", "--lambda", "1e-3"},
                       "korvane-invert: --lambda: comparing methods, each takes its own"},
        BadCommandLine{{"--model", "physical", "--method", "csi", "--repeat", "0"},
                       "korvane-invert: --repeat: 0 is below the least value, 1"},
        BadCommandLine{{"--mesh", "8"},
                       "korvane-invert: --mesh: only a run on a measurement file takes it; add "
                       "--data"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--method", "csi,mr-csi",
                        "--repeat", "2"},
                       "korvane-invert: --repeat: a measurement file holds one noise draw; leave "
                       "--repeat out"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--method", "csi,mr-csi",
                        "--image", "m.png"},
                       "korvane-invert: --image: comparing methods on --data draws the truth "
                       "beside them; add --truth MAP"},
        BadCommandLine{
            {"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--method", "csi,search"},
            "korvane-invert: --method: a measurement file is inverted by gauss-newton, "
            "dbim, born, bim, csi, mr-csi or som (or imaged by backpropagation or lsm)"},
        BadCommandLine{{"--data", "f.csv", "--side", "0.1"},
                       "korvane-invert: --mesh: a run on --data needs the reconstruction's --mesh "
                       "N and --side L (metres)"},
        BadCommandLine{{"map.txt", "--data", "f.csv", "--mesh", "8", "--side", "0.1"},
                       "korvane-invert: MAP: a run on --data takes its scene from the file; leave "
                       "MAP out"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--method", "search"},
                       "korvane-invert: --method: a measurement file is inverted by gauss-newton, "
                       "dbim, born, bim, csi, mr-csi or som (or imaged by backpropagation or lsm)"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--transmitters", "8"},
                       "korvane-invert: --data-format: csv files hold their own transmitters and "
                       "receivers; the layout options are for --data-format fresnel"},
        BadCommandLine{
            {"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--calibration", "facing"},
            "korvane-invert: --calibration: csv files hold the scattered field; only "
            "--data-format fresnel is calibrated"},
        BadCommandLine{{"--tx-turn", "1"},
                       "korvane-invert: --tx-turn: only a run on a measurement file takes it; add "
                       "--data"},
        BadCommandLine{{"--calibration", "facing"},
                       "korvane-invert: --calibration: only a run on a measurement file takes it; "
                       "add --data"},
        BadCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                        "0.1", "--centre", "1"},
                       "korvane-invert: --centre: '1' is not two finite numbers X,Y"},
        BadCommandLine{{"--speed=2"}, "korvane-invert: unknown option '--speed'; see --help"},
        BadCommandLine{{"--speed", "2"}, "korvane-invert: unknown option '--speed'; see --help"},
        BadCommandLine{{"a.txt", "b.txt"},
                       "korvane-invert: more than one map file: 'a.txt' and 'b.txt'"}));

INSTANTIATE_TEST_SUITE_P(
    Polarisation, RefusesACommandLine,
    ::testing::Values(
        BadCommandLine{{"--data", "FoamDielExtTE.txt", "--data-format", "fresnel", "--mesh", "8",
                        "--side", "0.1", "--method", "bim"},
                       "korvane-invert: --method bim: TE data are inverted by gauss-newton, dbim, "
                       "csi or mr-csi; it has no TE form"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--polarisation", "te",
                        "--method", "lsm"},
                       "korvane-invert: --method lsm: TE data are inverted by gauss-newton, dbim, "
                       "csi or mr-csi; it has no TE form"},
        BadCommandLine{{"--data", "tm.txt", "--data-te", "te.txt", "--data-format", "fresnel",
                        "--mesh", "8", "--side", "0.1", "--method", "som"},
                       "korvane-invert: --data-te: the TE file goes with the TM one of --data, "
                       "inverted by one gauss-newton, dbim, csi or mr-csi run that hops through "
                       "the frequencies, without --joint or --lossy"},
        BadCommandLine{{"--data", "tm.txt", "--data-te", "te.txt", "--data-format", "fresnel",
                        "--mesh", "8", "--side", "0.1", "--method", "csi", "--lossy"},
                       "korvane-invert: --data-te: the TE file goes with the TM one of --data, "
                       "inverted by one gauss-newton, dbim, csi or mr-csi run that hops through "
                       "the frequencies, without --joint or --lossy"},
        BadCommandLine{{"--data-te", "te.txt"},
                       "korvane-invert: --data-te: only a run on a measurement file takes it; add "
                       "--data"},
        BadCommandLine{{"--polarisation", "te"},
                       "korvane-invert: --polarisation te: the specified model has no "
                       "polarisation; a TE run takes --model physical"},
        BadCommandLine{{"--model", "physical", "--polarisation", "te", "--method", "som"},
                       "korvane-invert: --method som: TE data are inverted by gauss-newton, dbim, "
                       "csi or mr-csi; it has no TE form"},
        BadCommandLine{{"--model", "physical", "--polarisation", "te", "--method",
                        "gauss-newton,backpropagation"},
                       "korvane-invert: --method backpropagation: TE data are inverted by "
                       "gauss-newton, dbim, csi or mr-csi; it has no TE form"},
        BadCommandLine{{"--data", "f.csv", "--mesh", "8", "--side", "0.1", "--polarisation", "h"},
                       "korvane-invert: --polarisation: 'h' is not one of tm, te"}));

INSTANTIATE_TEST_SUITE_P(
    FresnelLayout, RefusesACommandLine,
    ::testing::Values(
        BadCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                        "0.1", "--transmitters", "0"},
                       "korvane-invert: --transmitters: 0 is below the least value, 1"},
        BadCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                        "0.1", "--receivers", "1"},
                       "korvane-invert: --receivers: 1 is below the least value, 2"},
        BadCommandLine{{"--data", "f.txt", "--data-format", "fresnel", "--mesh", "8", "--side",
                        "0.1", "--rx-radius", "-1.67"},
                       "korvane-invert: --rx-radius: -1.67 is not above 0"},
        BadCommandLine{{"--rx-radius", "0.76"},
                       "korvane-invert: --rx-radius: only a run on a measurement file takes it; "
                       "add --data"}));

struct Grey {
    double eps, epsMax;
    int grey;
};

void PrintTo(const Grey& g, std::ostream* os) {
    *os << plainName(std::to_string(g.eps) + " of " + std::to_string(g.epsMax));
}

class GreyLevel : public ::testing::TestWithParam<Grey> {};

TEST_P(GreyLevel, IsTheResultViewsGrey) {
    EXPECT_EQ(map_files::greyLevel(GetParam().eps, GetParam().epsMax), GetParam().grey);
}

INSTANTIATE_TEST_SUITE_P(Cells, GreyLevel,
                         ::testing::Values(Grey{4.0, 4.0, 255}, Grey{2.0, 3.0, 127},
                                           Grey{3.0, 3.0, 255}, Grey{1.0, 3.0, 0},
                                           Grey{0.5, 3.0, 0}, Grey{1.0, 1.0, 0},
                                           Grey{0.8, 0.9, 0}));

}  // namespace
}  // namespace invert
