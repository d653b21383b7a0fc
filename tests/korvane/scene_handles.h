// The scene's values as array handles named after the routines' inputs, and complex handles,
// for calling the field and fitness routines through their entries.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "korvane/specified_model/scene.h"

namespace korvane::test {

// Eigen and the array both store column by column, so one linear index serves both; the real and
// imaginary parts go to separate buffers.
inline Handle makeComplex(const MatrixXcd& z) {
    Handle h(mclCreateDoubleMatrix(z.rows(), z.cols(), mxCOMPLEX));
    for (Index k = 0; k < z.size(); ++k) {
        mclGetPr(h.get())[k] = z.data()[k].real();
        mclGetPi(h.get())[k] = z.data()[k].imag();
    }
    return h;
}

// The reverse of makeComplex. A real array has no imaginary buffer, and its values come back with
// imaginary part 0.
inline MatrixXcd complexOf(const mxArray* a) {
    MatrixXcd z(mxGetM(a), mxGetN(a));
    const double* im = mclGetPi(a);
    for (Index k = 0; k < z.size(); ++k) {
        z.data()[k] = {mclGetPr(a)[k], im != nullptr ? im[k] : 0.0};
    }
    return z;
}

// max |actual - expected| relative to the largest |expected| (absolute when that is 0).
inline double relativeError(const MatrixXcd& actual, const MatrixXcd& expected) {
    // Infinity fails any upper bound, so a wrong shape shows up as a failed expectation before the
    // subtraction, which needs equal shapes.
    if (actual.rows() != expected.rows() || actual.cols() != expected.cols()) {
        return std::numeric_limits<double>::infinity();
    }
    // maxCoeff needs at least one element, so neither matrix may be empty.
    const double scale = expected.cwiseAbs().maxCoeff();
    const double error = (actual - expected).cwiseAbs().maxCoeff();
    return scale > 0 ? error / scale : error;
}

// Keeps the handles under the routines' input names. A test replaces one with set() to feed in a
// wrong or different input. The pointers handed out are borrowed: the map keeps the ownership.
class SceneHandles {
  public:
    // eincNv may be empty when the routine under test does not take Einc_nv.
    SceneHandles(const Scene& s, const MatrixXcd& eincNv) {
        const auto count = [](Index n) { return scalar(static_cast<double>(n)); };
        set("Nx", count(s.nx));
        set("Ny", count(s.ny));
        set("V", count(s.v));
        set("M", count(s.m));
        set("k0", scalar(s.k0));
        set("rm", scalar(s.rm));
        set("Xin", makeArray(s.xin));
        set("Yin", makeArray(s.yin));
        set("Tm", makeArray(s.tm));
        set("Vinc", makeArray(s.vinc));
        set("Vmv", makeArray(s.vmv));
        set("Xn", makeArray(s.xn));
        set("Yn", makeArray(s.yn));
        set("Tmn", makeArray(s.tmn));
        set("Xmv", makeArray(s.xmv));
        set("Ymv", makeArray(s.ymv));
        set("Einc_nv", makeComplex(eincNv));
    }

    // Replaces an earlier handle of the same name, so list() has to be called after it to pick up
    // the new one.
    void set(const std::string& name, Handle h) { handles_[name] = std::move(h); }
    // at() throws for an unknown name, where the map's own operator[] would add an empty handle.
    mxArray* operator[](const std::string& name) const { return handles_.at(name).get(); }

    // The handles of the given names, in order.
    std::vector<mxArray*> list(const std::vector<const char*>& names) const {
        std::vector<mxArray*> out;
        for (const char* name : names) {
            out.push_back((*this)[name]);
        }
        return out;
    }

  private:
    std::map<std::string, Handle> handles_;
};

}  // namespace korvane::test
