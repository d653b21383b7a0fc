// The field and fitness routines and the forward model against the independent loop-by-loop
// evaluation, on a table of meshes, wavelengths and maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>

#include "field_oracle.h"
#include "korvane/field_solver/domain_operator.h"
#include "korvane/routines/einc.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"
#include "scene_handles.h"

namespace korvane::test {
namespace {

// Checks the incident field, the scattered fields and the scores to 1e-12 against sums written out
// cell by cell. A case is a mesh size, a wavelength and a kind of map; the fixture makes one
// matrix from it and builds both the library's scene and the oracle's from that matrix, so results
// can be compared entry by entry. The code is reached through the mlf entries, through the bare
// domain operator and through ForwardModel, the last two on each path in paths. A separate test
// compares ForwardModel with itself on one and two threads, without the oracle.
constexpr double tolerance = 1e-12;

enum class Map { singleCell, block, random };
// Indexed by the value of Map, so the order here must follow the enumerators.
const char* const mapNames[] = {"SingleCell", "Block", "Random"};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of the map in a
// failing case instead of its raw value.
void PrintTo(Map map, std::ostream* os) {
    *os << mapNames[static_cast<int>(map)];
}

MatrixXd makeMap(Map kind, int nMesh) {
    switch (kind) {
        case Map::singleCell: {
            MatrixXd mat = MatrixXd::Zero(nMesh, nMesh);
            // The other cells stay zero and add nothing to the oracle's sums, so the whole
            // scattered field comes from this cell: (2, 1) on a mesh of 5, (0, 0) on a mesh of 1.
            mat(nMesh / 2, nMesh / 3) = 2.5;
            return mat;
        }
        case Map::block: {
            MatrixXd mat = MatrixXd::Ones(nMesh, nMesh);
            // Half the mesh, rounded up: a mesh of 5 gives side 3 from (1, 1), a mesh of 1 gives
            // side 1, so that the single cell becomes 3. The two offsets differ on some meshes (3
            // and 4 for a mesh of 12), which makes the map change when rows and columns are
            // swapped.
            const int side = (nMesh + 1) / 2;
            mat.block(nMesh / 4, nMesh / 3, side, std::min(side, nMesh - nMesh / 3)).setConstant(3);
            return mat;
        }
        case Map::random: {
            // Seeded by the mesh size, so a mesh gets the same map on each call.
            std::mt19937 engine(static_cast<unsigned>(nMesh));
            std::uniform_real_distribution<double> value(1, 4);
            return MatrixXd::NullaryExpr(nMesh, nMesh, [&](Index, Index) { return value(engine); });
        }
    }
    return {};
}

using Case = std::tuple<int, double, Map>;

// The forward model's two products by the in-domain operator.
constexpr OperatorPath paths[] = {OperatorPath::dense, OperatorPath::fft};
// Indexed by the value of OperatorPath, which is why the list has a name that paths does not use.
const char* const pathNames[] = {"automatic", "dense", "fft"};

// Holds the same scene twice, as the library's scene_ and as the oracle's reference_. eincNv_ is
// the library's own incident field; IncidentFieldMatches checks it alone, and the other tests feed
// it to the code they check.
class FieldTable : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        korvaneInitialize();
        const auto [nMesh, wl, map] = GetParam();
        mat_ = makeMap(map, nMesh);
        scene_ = makeScene(nMesh, wl, mat_, 25);
        reference_ = oracle::scene(nMesh, wl, mat_, 25);
        eincNv_ = einc(scene_.v, scene_.nx, scene_.ny, scene_.xin, scene_.yin, scene_.vinc);
    }
    void TearDown() override { korvaneTerminate(); }

    // The true map, a random map, the true map slightly changed and a uniform map, one per row.
    MatrixXd population() const {
        // The seed is none of the mesh sizes that seed makeMap, so row 1 is not drawn from the
        // same sequence as a random true map.
        std::mt19937 engine(11);
        std::uniform_real_distribution<double> value(1, 4);
        MatrixXd pop(4, scene_.n);
        pop.row(0) = scene_.tmn.transpose();
        pop.row(1) = RowVectorXd::NullaryExpr(scene_.n, [&](Index) { return value(engine); });
        // Scaling keeps the zeros of the single-cell map: only its 2.5 moves, to 2.525.
        pop.row(2) = 1.01 * scene_.tmn.transpose();
        pop.row(3).setConstant(2);
        return pop;
    }

    MatrixXd mat_;
    Scene scene_;
    oracle::Scene reference_;
    MatrixXcd eincNv_;
};

TEST_P(FieldTable, IncidentFieldMatches) {
    EXPECT_LT(relativeError(eincNv_, oracle::incident(reference_)), tolerance);
}

TEST_P(FieldTable, RoutinesMatchTheFormulasThroughTheirEntries) {
    SceneHandles h(scene_, eincNv_);
    // The entries take their arguments by position, so the names must stand in the order of the
    // routine's parameters.
    const auto l = h.list({"k0", "V", "Nx", "Ny", "Xn", "Yn", "Tmn", "Einc_nv"});
    Handle escatLv(mlfEscatl(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]));
    const MatrixXcd inside =
        oracle::inDomainScattered(reference_, reference_.t, oracle::incident(reference_));
    EXPECT_LT(relativeError(complexOf(escatLv.get()), inside), tolerance);

    // The total field is built from the routine's own in-domain result, so the receiver step below
    // is checked on the input it gets in a real chain.
    const MatrixXcd etot = complexOf(escatLv.get()) + eincNv_;
    // Must come before the list that asks for this name.
    h.set("Etot_mv", makeComplex(etot));
    const auto m = h.list({"Xmv", "Ymv", "M", "k0", "V", "Nx", "Ny", "Xn", "Yn", "Tmn", "Etot_mv"});
    Handle escatMv(mlfEscatm(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]));
    EXPECT_LT(relativeError(complexOf(escatMv.get()),
                            oracle::radiated(reference_, reference_.t,
                                             oracle::incident(reference_) + inside)),
              tolerance);

    // The same list but for its last name: this entry gets the incident field and has to make both
    // steps itself, as oracle::scattered does.
    const auto e = h.list({"Xmv", "Ymv", "M", "k0", "V", "Nx", "Ny", "Xn", "Yn", "Tmn", "Einc_nv"});
    Handle escatNv(mlfEscat(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10]));
    const MatrixXcd field = complexOf(escatNv.get());
    // A wrong shape ends the test here, before matrices of different sizes are compared.
    ASSERT_EQ(field.rows(), 25);
    ASSERT_EQ(field.cols(), 5);
    EXPECT_LT(relativeError(field, oracle::scattered(reference_, reference_.t)), tolerance);
}

// The bare product H0 x that the benchmark takes as its floor: the oracle's in-domain field of
// a map of ones is H0 x / N.
TEST_P(FieldTable, TheOperatorAloneMatchesTheFormulasOnEveryPath) {
    MatrixXcd x = eincNv_;
    for (Index k = 0; k < x.rows(); ++k) {
        // The factor changes from cell to cell, so x is no longer a plane wave and cells taken in
        // a wrong order show up. Its real part stays between 0.5 and 1.5, so no row vanishes.
        x.row(k) *= cdouble(1.0 + 0.5 * std::sin(static_cast<double>(k)), 0.25);
    }
    const std::vector<double> ones(static_cast<std::size_t>(scene_.n), 1.0);
    const MatrixXcd expected =
        oracle::inDomainScattered(reference_, ones, x) * static_cast<double>(scene_.n);
    for (const OperatorPath path : paths) {
        SCOPED_TRACE(pathNames[static_cast<int>(path)]);
        // Fresh for each path, so a result of the previous path cannot pass for this one.
        MatrixXcd product;
        makeDomainOperator(scene_, path)->apply(x, product);
        EXPECT_LT(relativeError(product, expected), tolerance);
    }
}

TEST_P(FieldTable, ForwardModelFieldMatchesTheFormulasOnEveryPath) {
    for (const OperatorPath path : paths) {
        SCOPED_TRACE(pathNames[static_cast<int>(path)]);
        const ForwardModel model(scene_, eincNv_, {path});
        EXPECT_LT(relativeError(model.scatteredField(scene_.tmn),
                                oracle::scattered(reference_, reference_.t)),
                  tolerance);
    }
}

TEST_P(FieldTable, ScoresMatchTheFormulasForRoutineAndModelOnEveryPath) {
    const MatrixXd pop = population();
    // Taken from the oracle, so neither the routine nor the model is scored against its own field.
    const MatrixXcd measured = oracle::scattered(reference_, reference_.t);
    // Scores are real; the complex type matches what complexOf returns below.
    MatrixXcd expected(pop.rows(), 1);
    for (Index i = 0; i < pop.rows(); ++i) {
        const RowVectorXd row = pop.row(i);
        expected(i) =
            oracle::score(reference_, std::vector<double>(row.begin(), row.end()), measured);
    }

    SceneHandles h(scene_, eincNv_);
    h.set("pop", makeArray(pop));
    h.set("Escat_mv", makeComplex(measured));
    const auto c = h.list(
        {"pop", "Escat_mv", "Xmv", "Ymv", "M", "k0", "V", "Nx", "Ny", "Xn", "Yn", "Einc_nv"});
    Handle value(mlfCaculate_value(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
                                   c[10], c[11]));
    EXPECT_LT(relativeError(complexOf(value.get()), expected), tolerance);

    for (const OperatorPath path : paths) {
        SCOPED_TRACE(pathNames[static_cast<int>(path)]);
        const ForwardModel model(scene_, eincNv_, {path});
        EXPECT_LT(relativeError(model.scores(pop, measured), expected), tolerance);
    }
}

// GoogleTest wants unique names without dots, hence WlQuarter for 0.25: the large case is
// Mesh24WlQuarterRandom. Any wavelength other than 1.0 gets that word, so a third one needs its
// own, or names collide.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [nMesh, wl, map] = info.param;
    return "Mesh" + std::to_string(nMesh) + (wl == 1.0 ? "Wl1" : "WlQuarter") +
           mapNames[static_cast<int>(map)];
}

// 6 x 2 x 3 = 36 cases for each test above. On the mesh of 1 the in-domain sum has only the term n
// == k, so the self term is checked alone.
INSTANTIATE_TEST_SUITE_P(
    MeshesWavelengthsAndMaps, FieldTable,
    ::testing::Combine(::testing::Values(1, 2, 3, 5, 8, 12), ::testing::Values(0.25, 1.0),
                       ::testing::Values(Map::singleCell, Map::block, Map::random)),
    caseName);

// From 23 x 23 up the model makes the receivers' products for the whole population at once.
INSTANTIATE_TEST_SUITE_P(ALargeMesh, FieldTable, ::testing::Values(Case{24, 0.25, Map::random}),
                         caseName);

// The same generation scored on one core and on two gives the same bits, on both paths, with the
// receivers' products made group by group (12, 20) and for the whole population (24).
TEST(ForwardModelThreads, ScoresAreIdenticalOnOneAndTwoThreads) {
    for (const int nMesh : {12, 20, 24}) {
        const MatrixXd mat = makeMap(Map::random, nMesh);
        const Scene scene = makeScene(nMesh, 0.25, mat, 25);
        const MatrixXcd eincNv =
            einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
        std::mt19937 engine(5);
        std::uniform_real_distribution<double> value(1, 4);
        const MatrixXd pop =
            MatrixXd::NullaryExpr(10, scene.n, [&](Index, Index) { return value(engine); });
        for (const OperatorPath path : paths) {
            SCOPED_TRACE(std::string(pathNames[static_cast<int>(path)]) + " mesh " +
                         std::to_string(nMesh));
            const ForwardModel one(scene, eincNv, {path, 1});
            const ForwardModel two(scene, eincNv, {path, 2});
            // One measurement serves both models, so a difference in the scores can only come from
            // the scoring.
            const MatrixXcd measured = one.scatteredField(scene.tmn);
            const VectorXd alone = one.scores(pop, measured);
            const VectorXd shared = two.scores(pop, measured);
            for (Index i = 0; i < pop.rows(); ++i) {
                // Equality without a tolerance: floating-point sums depend on their order, so this
                // fails if the number of threads changes the order of a candidate's additions.
                EXPECT_EQ(alone(i), shared(i)) << "candidate " << i;
            }
        }
    }
}

}  // namespace
}  // namespace korvane::test
