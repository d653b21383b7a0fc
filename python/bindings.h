// The Python module's two halves, each adding its part to the module: the measurements (reading
// them, making them from arrays, the field they hold) and the runs over them (inversion, the
// field a map scatters, the metrics of a reconstruction).
#pragma once

#include <pybind11/pybind11.h>

namespace korvane_python {

void bindMeasurement(pybind11::module_& module);
void bindRuns(pybind11::module_& module);

}  // namespace korvane_python
