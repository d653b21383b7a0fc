#include "korvane/frame/frame.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "korvane/korvane.h"
#include "korvane/platform/random.h"

namespace korvane {

namespace {

std::atomic<bool> g_started{false};

std::string countMessage(const Routine& r, const char* what, std::size_t declared) {
    const std::string name = r.name;
    return "Run-time Error: File: " + name + " Line: 1 Column: 1 The function \"" + name +
           "\" was called with more than the declared number of " + what + " (" +
           std::to_string(declared) + ").";
}

Outputs runBody(const Routine& r, std::vector<const mxArray*> given, int nargout) {
    requireStarted(r.name);
    Outputs out = r.body(Inputs(r, std::move(given)), nargout);
    out.resize(r.outputs.size());
    for (std::size_t k = 0; k < out.size() && static_cast<int>(k) < nargout; ++k) {
        if (!out[k]) {
            throw Error("Run-time Error: File: " + std::string(r.name) +
                        " Line: 1 Column: 1 One or more output arguments not assigned during "
                        "call to \"" +
                        r.name + "\": \"" + r.outputs[k] + "\".");
        }
    }
    return out;
}

mxArray* handOut(std::optional<Array>& value) {
    return value ? newHandle(std::move(*value)) : nullptr;
}

}  // namespace

Inputs::Inputs(const Routine& routine, std::vector<const mxArray*> given)
    : routine_(routine), given_(std::move(given)) {}

bool Inputs::given(int k) const {
    return k >= 0 && static_cast<std::size_t>(k) < given_.size() && given_[k] != nullptr;
}

const Array& Inputs::operator[](int k) const {
    if (!given(k)) {
        raiseUndefined(routine_.name, routine_.inputs.at(k), VariableKind::input);
    }
    return given_[k]->value;
}

double Inputs::scalar(int k) const {
    const Array& a = (*this)[k];
    if (a.re.size() == 0) {
        throw Error("Run-time Error: File: " + std::string(routine_.name) + " Line: 1 Column: 1 " +
                    "The input \"" + routine_.inputs.at(k) + "\" is empty; a number is needed.");
    }
    return a.re(0, 0);
}

Index Inputs::count(int k) const {
    const double v = scalar(k);
    if (!std::isfinite(v) || v < 0 || v != std::floor(v) || v > 1e15) {
        throw Error("Run-time Error: File: " + std::string(routine_.name) + " Line: 1 Column: 1 " +
                    "The input \"" + routine_.inputs.at(k) +
                    "\" must be a whole number of 0 or "
                    "more, not " +
                    std::to_string(v) + ".");
    }
    return static_cast<Index>(v);
}

const MatrixXd& Inputs::real(int k) const {
    return (*this)[k].re;
}

MatrixXcd Inputs::complex(int k) const {
    return (*this)[k].toComplex();
}

const Routine& routine(const char* name) {
    for (const Routine& r : routineTable()) {
        if (std::strcmp(r.name, name) == 0) {
            return r;
        }
    }
    throw Error("korvane: no routine named \"" + std::string(name) + "\"");
}

mxArray* callC(const Routine& r, std::initializer_list<mxArray**> slots,
               std::initializer_list<mxArray*> inputs) {
    int nargout = 1;
    for (mxArray** slot : slots) {
        nargout += slot != nullptr ? 1 : 0;
    }
    Outputs out = runBody(r, std::vector<const mxArray*>(inputs.begin(), inputs.end()), nargout);
    std::size_t k = 1;
    for (mxArray** slot : slots) {
        if (slot != nullptr) {
            *slot = handOut(out[k]);
        }
        ++k;
    }
    return handOut(out[0]);
}

void callGeneric(const Routine& r, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    if (nlhs > static_cast<int>(r.outputs.size())) {
        throw Error(countMessage(r, "outputs", r.outputs.size()));
    }
    if (nrhs > static_cast<int>(r.inputs.size())) {
        throw Error(countMessage(r, "inputs", r.inputs.size()));
    }
    std::vector<const mxArray*> given(r.inputs.size(), nullptr);
    for (int k = 0; k < nrhs; ++k) {
        given[k] = prhs[k];
    }
    Outputs out = runBody(r, std::move(given), nlhs);
    plhs[0] = handOut(out[0]);
    for (int k = 1; k < nlhs; ++k) {
        plhs[k] = handOut(out[k]);
    }
}

void raiseUndefined(const char* routine, const char* variable, VariableKind kind) {
    const char* what = kind == VariableKind::input ? "input argument" : "variable";
    throw Error("Run-time Error: File: " + std::string(routine) + " Line: 1 Column: 1 The " + what +
                " \"" + variable + "\" is undefined.");
}

void requireStarted(const char* routine) {
    if (!g_started.load()) {
        throw Error("korvane: \"" + std::string(routine) +
                    "\" was called while the library is not started; call korvaneInitialize "
                    "first");
    }
}

}  // namespace korvane

extern "C" {

void korvaneInitialize(void) {
    korvane::resetRandomEngine();
    korvane::g_started.store(true);
}

void korvaneTerminate(void) {
    korvane::g_started.store(false);
}

}  // extern "C"
