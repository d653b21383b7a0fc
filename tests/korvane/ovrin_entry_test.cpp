// The inversion's generic entry with one bad input at a time: the library's error, whose text
// names the input, never a crash or a read out of bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <string>

#include "fixtures.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;

// The six inputs of a good 2 x 2 run, in the order nMesh, waveLength, matPermittivity, nIter,
// nMesurement, matTmpRet.
std::vector<Handle> goodInputs() {
    std::vector<Handle> in;
    in.push_back(scalar(2));
    in.push_back(scalar(1));
    in.push_back(makeArray(2, 2, {2, 1, 1, 1}));
    in.push_back(scalar(3));
    in.push_back(scalar(25));
    in.push_back(makeArray(1, 4));
    return in;
}

struct EntryRow {
    const char* name;
    std::function<void(std::vector<Handle>&)> spoil;
    const char* message;  // a part of the error's text
};

void PrintTo(const EntryRow& row, std::ostream* os) {
    *os << row.name;
}

class OvrinEntry : public Started, public ::testing::WithParamInterface<EntryRow> {};

TEST_P(OvrinEntry, RaisesTheLibrarysErrorNamingTheBadInput) {
    std::vector<Handle> in = goodInputs();
    GetParam().spoil(in);
    std::vector<mxArray*> prhs;
    for (const Handle& h : in) {
        prhs.push_back(h.get());
    }
    mxArray* plhs[1] = {nullptr};
    ::testing::internal::CaptureStdout();
    std::string text = "no error";
    try {
        mlxOvrin(1, plhs, static_cast<int>(prhs.size()), prhs.data());
    } catch (const Error& e) {
        text = e.what();
    }
    ::testing::internal::GetCapturedStdout();
    mxDestroyArray(plhs[0]);
    EXPECT_THAT(text, HasSubstr(GetParam().message));
}

Handle& at(std::vector<Handle>& in, int k) {
    return in[static_cast<std::size_t>(k)];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OvrinEntry,
    ::testing::Values(
        EntryRow{"NullNMesh", [](auto& in) { at(in, 0).reset(); }, "nMesh"},
        EntryRow{"EmptyNMesh", [](auto& in) { at(in, 0) = makeArray(0, 0); }, "nMesh"},
        EntryRow{"NMeshOfZero", [](auto& in) { at(in, 0) = scalar(0); },
                 "nMesh must be a whole number of at least 1, not 0"},
        EntryRow{"NMeshOfTwoAndAHalf", [](auto& in) { at(in, 0) = scalar(2.5); },
                 "nMesh must be a whole number of at least 1, not 2.5"},
        EntryRow{"NegativeNMesh", [](auto& in) { at(in, 0) = scalar(-2); },
                 "nMesh must be a whole number"},
        EntryRow{"NotANumberNMesh",
                 [](auto& in) { at(in, 0) = scalar(std::numeric_limits<double>::quiet_NaN()); },
                 "nMesh must be a whole number"},
        EntryRow{"HugeNMesh", [](auto& in) { at(in, 0) = scalar(1e12); },
                 "nMesh must be a whole number"},
        EntryRow{"ALargeNMeshWithoutItsMap", [](auto& in) { at(in, 0) = scalar(100000); },
                 "matPermittivity must be nMesh x nMesh (100000 x 100000), not 2 x 2"},
        EntryRow{"NullMatPermittivity", [](auto& in) { at(in, 2).reset(); }, "matPermittivity"},
        EntryRow{"MatPermittivityOfTheWrongShape",
                 [](auto& in) {
                     at(in, 2) = makeArray(1, 4, {2, 1, 1, 1});
                 },
                 "matPermittivity must be nMesh x nMesh (2 x 2), not 1 x 4"},
        EntryRow{"EmptyMatPermittivity", [](auto& in) { at(in, 2) = makeArray(0, 0); },
                 "matPermittivity must be nMesh x nMesh (2 x 2), not 0 x 0"},
        EntryRow{"NullWaveLength", [](auto& in) { at(in, 1).reset(); }, "waveLength"},
        EntryRow{"ZeroWaveLength", [](auto& in) { at(in, 1) = scalar(0); },
                 "waveLength must be a positive number"},
        EntryRow{"NullNIter", [](auto& in) { at(in, 3).reset(); }, "nIter"},
        EntryRow{"OneIteration", [](auto& in) { at(in, 3) = scalar(1); }, "globle_best_element"},
        EntryRow{"OneMeasurementPoint", [](auto& in) { at(in, 4) = scalar(1); },
                 "nMesurement must be a whole number of at least 2, not 1"},
        EntryRow{"NullNMesurement", [](auto& in) { at(in, 4).reset(); }, "nMesurement"},
        EntryRow{"SevenInputs", [](auto& in) { in.push_back(scalar(1)); },
                 "called with more than the declared number of inputs (6)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
