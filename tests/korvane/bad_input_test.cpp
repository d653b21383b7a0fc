// Every routine, called through its generic entry with inputs of every odd kind, either gives a
// result or raises the library's error: never a crash, a foreign exception or a read out of
// bounds (the sanitizer build checks the last).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "fixtures.h"
#include "korvane/frame/frame.h"

namespace korvane::test {
namespace {

using ::testing::AnyOf;

Handle oddArray(int kind) {
    switch (kind) {
        case 0:
            return nullptr;
        case 1:
            return makeArray(0, 0);
        case 2:
            return scalar(0);
        case 3:
            return scalar(1);
        case 4:
            return scalar(-1);
        case 5:
            return scalar(std::numeric_limits<double>::quiet_NaN());
        case 6:
            return scalar(std::numeric_limits<double>::infinity());
        case 7:
            return scalar(2.5);
        case 8:
            return makeArray(1, 3, {1, 2, 3});
        case 9:
            return makeArray(3, 1, {3, 2, 1});
        case 10:
            return makeArray(2, 2, {1, 4, 2, 3});
        case 11:
            return scalar(3);
        default:
            return makeArray(MatrixXd::Constant(5, 5, 2.0));
    }
}
constexpr int kKinds = 13;

// Runs one generic call; returns "" when it gave a result or raised korvane::Error.
std::string call(const Routine& r, const std::vector<int>& kinds, int nlhs) {
    std::vector<Handle> inputs;
    std::vector<mxArray*> prhs;
    for (int kind : kinds) {
        inputs.push_back(oddArray(kind));
        prhs.push_back(inputs.back().get());
    }
    std::vector<mxArray*> plhs(r.outputs.size() + 1, nullptr);
    try {
        callGeneric(r, nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    } catch (const Error& e) {
        if (std::string(e.what()).empty()) {
            return "an error without a text";
        }
    } catch (const std::exception& e) {
        return std::string("a foreign exception: ") + e.what();
    }
    for (mxArray* out : plhs) {
        mxDestroyArray(out);
    }
    return "";
}

class OddInputs : public Started {
  protected:
    void SetUp() override {
        Started::SetUp();
        ::testing::internal::CaptureStdout();  // the driver's summaries
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStdout();
        Started::TearDown();
    }
};

TEST_F(OddInputs, EveryRoutineAnswersEveryKindOfInputWithAResultOrItsError) {
    for (const Routine& r : routineTable()) {
        const int nin = static_cast<int>(r.inputs.size());
        for (int kind = 0; kind < kKinds; ++kind) {
            EXPECT_EQ(call(r, std::vector<int>(nin, kind), 1), "") << r.name << " kind " << kind;
        }
    }
}

// A valid call of every routine on a 2 x 2 mesh with 3 receivers, as kinds of odd arrays or
// as arrays of their own (kind -1 marks "the valid array").
struct ValidCall {
    std::vector<MatrixXd> inputs;
};

std::vector<MatrixXd> validInputs(const std::string& name) {
    const MatrixXd xin{{-0.0625, 0.0625}, {-0.0625, 0.0625}};
    const MatrixXd yin{{0.0625, 0.0625}, {-0.0625, -0.0625}};
    const MatrixXd tm{{1, 2}, {3, 4}};
    const MatrixXd vinc = (MatrixXd(5, 1) << 0, 1.2566, 2.5133, 3.7699, 5.0265).finished();
    const MatrixXd vmv = MatrixXd::Constant(3, 5, 1.0);
    const MatrixXd xmv = MatrixXd::Constant(3, 5, 0.25), ymv = MatrixXd::Constant(3, 5, 0.1);
    const MatrixXd xn = (MatrixXd(4, 1) << -0.0625, 0.0625, -0.0625, 0.0625).finished();
    const MatrixXd yn = (MatrixXd(4, 1) << 0.0625, 0.0625, -0.0625, -0.0625).finished();
    const MatrixXd tmn = (MatrixXd(4, 1) << 1, 2, 3, 4).finished();
    const MatrixXd field4x5 = MatrixXd::Constant(4, 5, 1.0);
    const MatrixXd field3x5 = MatrixXd::Constant(3, 5, 0.5);
    const MatrixXd fieldDR = (MatrixXd(2, 4) << 1, 1, 1, 1, 4, 4, 4, 4).finished();
    const MatrixXd s2{{2}}, s3{{3}}, s5{{5}}, k0{{25.1}}, r{{10}};
    if (name == "ovrin")
        return {s2, MatrixXd{{0.25}}, tm, s3, s3, tm};
    if (name == "einc")
        return {s5, s2, s2, xin, yin, vinc};
    if (name == "escat")
        return {xmv, ymv, s3, k0, s5, s2, s2, xn, yn, tmn, field4x5};
    if (name == "tranxy")
        return {s2, s2, xin, yin, tm, vmv, s3, MatrixXd{{0.25}}};
    if (name == "caculate_value")
        return {MatrixXd::Constant(3, 4, 2.0),
                field3x5,
                xmv,
                ymv,
                s3,
                k0,
                s5,
                s2,
                s2,
                xn,
                yn,
                field4x5};
    if (name == "inti_pop")
        return {s3, fieldDR};
    if (name == "move")
        return {tmn.transpose(), r, fieldDR, s2};
    if (name == "value_compare")
        return {tmn};
    if (name == "escatl")
        return {k0, s5, s2, s2, xn, yn, tmn, field4x5};
    if (name == "escatm")
        return {xmv, ymv, s3, k0, s5, s2, s2, xn, yn, tmn, field4x5};
    return {tm, MatrixXd{{2, 3}}};  // rep
}

std::string callWithOneOdd(const Routine& r, std::size_t position, int kind) {
    const std::vector<MatrixXd> valid = validInputs(r.name);
    std::vector<Handle> inputs;
    std::vector<mxArray*> prhs;
    for (std::size_t k = 0; k < valid.size(); ++k) {
        inputs.push_back(k == position ? oddArray(kind) : makeArray(valid[k]));
        prhs.push_back(inputs.back().get());
    }
    std::vector<mxArray*> plhs(r.outputs.size(), nullptr);
    try {
        callGeneric(r, static_cast<int>(r.outputs.size()), plhs.data(),
                    static_cast<int>(prhs.size()), prhs.data());
    } catch (const Error& e) {
        return std::string(e.what()).empty() ? "an error without a text" : "error";
    } catch (const std::exception& e) {
        return std::string("a foreign exception: ") + e.what();
    }
    for (mxArray* out : plhs) {
        mxDestroyArray(out);
    }
    return "ok";
}

TEST_F(OddInputs, AValidCallOfEveryRoutineSucceeds) {
    for (const Routine& r : routineTable()) {
        ASSERT_EQ(validInputs(r.name).size(), r.inputs.size()) << r.name;
        EXPECT_EQ(callWithOneOdd(r, r.inputs.size(), 0), "ok") << r.name;
    }
}

TEST_F(OddInputs, EveryRoutineAnswersOneOddInputInAnyPlace) {
    for (const Routine& r : routineTable()) {
        for (std::size_t position = 0; position < r.inputs.size(); ++position) {
            for (int kind = 0; kind < kKinds; ++kind) {
                if (std::string(r.inputs[position]) == "nIter" && kind == 6) {
                    continue;  // no iteration limit: a run that ends only by its other tests
                }
                EXPECT_THAT(callWithOneOdd(r, position, kind), AnyOf("ok", "error"))
                    << r.name << " input " << r.inputs[position] << " kind " << kind;
            }
        }
    }
}

}  // namespace
}  // namespace korvane::test
