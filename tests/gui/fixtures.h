// Small helpers that the workbench's tests share: maps as the solver's arrays and back, the cells
// of a mesh view, and a gate that holds a fake solver on its worker until the test lets it go on.
#pragma once

#include <QString>
#include <algorithm>
#include <ostream>
#include <semaphore>
#include <vector>

#include "gui/guidlg.h"
#include "gui/paramview.h"

// GoogleTest shows a text that differs as text, not as its bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The values of an array, in its column-major order.
inline std::vector<double> Values(const mxArray* array) {
    const double* data = mclGetPr(array);
    return std::vector<double>(data, data + mxGetM(array) * mxGetN(array));
}

// A 1 x N row of the values, as the solver returns a map.
inline ArrayPtr Row(const std::vector<double>& values) {
    ArrayPtr row(mclCreateDoubleMatrix(1, values.size(), mxREAL));
    std::copy(values.begin(), values.end(), mclGetPr(row.get()));
    return row;
}

// The map of a mesh view in the cell order x + y N.
inline std::vector<double> Cells(CParamView& view) {
    const int n = view.GetMeshSize();
    std::vector<double> map;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            map.push_back(view.GetCell(x, y).dPermittivity);
        }
    }
    return map;
}

// Lets the worker go on when the test says so.
struct Gate {
    std::binary_semaphore open{0};
    void Wait() { open.acquire(); }
    void Release() { open.release(); }
};
