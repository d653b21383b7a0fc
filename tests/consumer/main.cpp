// Links against the installed library and calls it through its public header only.
#include <korvane/korvane.h>

#include <cstdio>

int main() {
    korvaneInitialize();
    mxArray* in = mclCreateDoubleMatrix(1, 2, mxREAL);
    mclGetPr(in)[0] = 3.0;
    mclGetPr(in)[1] = 1.0;
    mxArray* slot = nullptr;
    mxArray* best = mlfValue_compare(&slot, in);
    const bool ok = mclGetPr(best)[0] == 3.0 && mclGetPr(slot)[0] == 1.0;
    mxDestroyArray(best);
    mxDestroyArray(slot);
    mxDestroyArray(in);
    korvaneTerminate();
    std::puts(ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
