// korvane._korvane: the library's C entries (korvane/korvane.h) for Python, NumPy in and out. The
// package korvane (korvane/__init__.py) gives them their Python face.
#include <pybind11/pybind11.h>

#include "korvane/korvane.h"
#include "korvane/platform/allocator_policy.h"
#include "map_files/input_error.h"
#include "python/bindings.h"

namespace py = pybind11;

PYBIND11_MODULE(_korvane, module) {
    module.doc() = "The korvane library's entries; use the package korvane.";
    // The library's refusals and the files' are the user's bad input, with the library's message.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const korvane::Error& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const map_files::InputError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    // The runs allocate and free blocks of megabytes in every iteration: the allocator keeps them
    // for the next one, as in the runner and the workbench.
    korvane::keepFreedMemoryForReuse();
    korvaneInitialize();
    py::module_::import("atexit").attr("register")(py::cpp_function([] { korvaneTerminate(); }));
    korvane_python::bindMeasurement(module);
    korvane_python::bindRuns(module);
}
