// korvane.Measurement: a measurement read from a file, in the project's CSV or the laboratory's
// layout, or made from NumPy arrays, and the scattered field it holds as the library takes it.
#include "python/measurement.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "map_files/fresnel_file.h"
#include "map_files/input_error.h"
#include "python/bindings.h"

namespace korvane_python {

namespace {

namespace py = pybind11;

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Ints = py::array_t<int, py::array::c_style | py::array::forcecast>;
using Complexes = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using Flags = py::array_t<bool, py::array::c_style | py::array::forcecast>;

// Fills the places of a field cube that hold no value. Zero would not do, since it is a legitimate
// field value; NaN compares unequal even to itself, so a caller must test with isnan or use the
// mask.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The array gets no base object, so pybind11 copies the values into memory that NumPy owns. That
// is why a local vector, as in transmitterValues, can be passed here.
Doubles doublesOf(const std::vector<double>& values) {
    return Doubles(static_cast<py::ssize_t>(values.size()), values.data());
}

// F x M x V, each value of the measurement at its place; `fill` where it holds none.
template <typename T, typename Value>
py::array_t<T> cube(const map_files::MeasurementFile& file, T fill, Value value) {
    // The axes run frequency, receiver, transmitter, with the transmitter varying fastest in
    // memory. With 2 frequencies, 3 receivers and 4 transmitters, the value at (1, 2, 3) is
    // element 1*12 + 2*4 + 3 = 23, the last of 24.
    py::array_t<T> out({file.frequencies.size(), file.xr.size(), file.transmitters.size()});
    // The unchecked view does no bounds test, so the indices in each measured value must lie
    // within the three list lengths above.
    auto a = out.template mutable_unchecked<3>();
    // A new array_t is not initialised, so every place needs `fill` before the values, which may
    // cover only some of them, are written.
    for (py::ssize_t f = 0; f < a.shape(0); ++f) {
        for (py::ssize_t r = 0; r < a.shape(1); ++r) {
            for (py::ssize_t t = 0; t < a.shape(2); ++t) {
                a(f, r, t) = fill;
            }
        }
    }
    // The callback gets the value's position k as well as the value, so that it can read an array
    // running parallel to file.values, as scatteredField does. If two values share a place, the
    // later one stays.
    for (std::size_t k = 0; k < file.values.size(); ++k) {
        const KorvaneMeasuredValue& v = file.values[k];
        a(v.frequency, v.receiver, v.transmitter) = value(k, v);
    }
    return out;
}

// The scattered field that the library takes from the measurement, calibrated as it asks.
py::array_t<std::complex<double>> scatteredField(const Measurement& m) {
    // The view points into m.file, so m has to outlive the library call. The library's result is
    // owned by the Handle and freed on return, after cube has copied the numbers out.
    const KorvaneMeasurement view = m.file.View();
    const Handle field = handleOf(korvaneMeasuredField(&view));
    const double* re = mclGetPr(field.get());
    const double* im = mclGetPi(field.get());
    // The library's result is read as one element per measured value, in the order of file.values,
    // so k indexes both. A result without an imaginary part has a null pointer there and counts as
    // purely real.
    return cube<std::complex<double>>(m.file, {kNaN, kNaN}, [&](std::size_t k, const auto&) {
        return std::complex<double>(re[k], im != nullptr ? im[k] : 0.0);
    });
}

// A measurement read from `name` as the library takes it, or InputError "name: what".
Measurement checked(Measurement m, const std::string& name) {
    // The field is computed only for the errors it raises, and the result is dropped. A refusal by
    // the library thus appears when the file is read, with the file's name in front, and not at
    // the first later use.
    try {
        scatteredField(m);
    } catch (const korvane::Error& e) {
        throw map_files::InputError(name + ": " + e.what());
    }
    return m;
}

// The layout stays empty here, which Python sees as None; only the laboratory reader settles one.
Measurement readCsv(const std::string& path) {
    return checked({map_files::readMeasurementFile(path), std::nullopt}, path);
}

// The overrides named as the Python keywords that give them.
map_files::FresnelFile readFresnel(const std::string& path,
                                   const map_files::FresnelOverrides& given) {
    // Only the unknown-layout error is reworded, so that it names the arguments a Python caller
    // can give; other errors pass through unchanged.
    try {
        return map_files::readFresnelFile(path, given);
    } catch (const map_files::FresnelLayoutUnknown& e) {
        throw map_files::InputError(e.namingWhatToGive("receivers", "tx_radius", "rx_radius"));
    }
}

Measurement readFresnelMeasurement(const std::string& path, std::optional<int> transmitters,
                                   std::optional<int> receivers, std::optional<double> txRadius,
                                   std::optional<double> rxRadius, int calibration) {
    map_files::FresnelFile fresnel =
        readFresnel(path, {transmitters, receivers, txRadius, rxRadius});
    Measurement m{std::move(fresnel.measurement), map_files::layoutLine(fresnel)};
    // The calibration has to be set before the check, because the field that checked computes
    // depends on it.
    m.file.calibration = calibration;
    return checked(std::move(m), path);
}

// Works on a copy and leaves the given measurement as it was. The Python class has no setters, so
// a change always means a new object.
Measurement withPolarisation(const Measurement& m, int polarisation) {
    Measurement out = m;
    out.file.polarisation = polarisation;
    return out;
}

// A copy again: only the transmitters move against the receivers, and the measured values keep
// their indices and numbers.
Measurement turned(const Measurement& m, double radians) {
    Measurement out = m;
    map_files::turnTransmitters(out.file, radians);
    return out;
}

// The dimension test comes first because a zero-dimensional array has no shape(0) to read. `name`
// opens the error message, so it is worded as the caller knows the argument.
std::size_t lengthOf(const py::array& a, const char* name) {
    if (a.ndim() != 1) {
        throw py::value_error(std::string(name) + " must be one-dimensional");
    }
    return static_cast<std::size_t>(a.shape(0));
}

// The measurement of the arrays: V transmitters (kind, angle, position), M receivers, F
// frequencies and F x M x V fields, measured where the mask is set; the incident fields beside the
// total ones when it is calibrated.
Measurement fromArrays(const Ints& kinds, const Doubles& angles, const Doubles& x, const Doubles& y,
                       const Doubles& xr, const Doubles& yr, const Doubles& frequencies,
                       const Complexes& field, const Flags& mask,
                       const std::optional<Complexes>& incident, int calibration) {
    const std::size_t v = lengthOf(kinds, "the transmitters");
    const std::size_t m = lengthOf(xr, "the receivers");
    const std::size_t f = lengthOf(frequencies, "the frequencies");
    // Every array is measured against the kinds or the receivers' x positions, since the loops and
    // pointer copies below use only those two lengths.
    if (lengthOf(angles, "the angles") != v || lengthOf(x, "x") != v || lengthOf(y, "y") != v ||
        lengthOf(yr, "the receivers") != m) {
        throw py::value_error("the transmitters' and the receivers' arrays differ in length");
    }
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(f), static_cast<py::ssize_t>(m),
                                         static_cast<py::ssize_t>(v)};
    // The dimension count is tested before the shapes are compared, because std::equal reads three
    // entries of a.shape() whatever the array holds.
    const auto hasShape = [&](const py::array& a) {
        return a.ndim() == 3 && std::equal(shape.begin(), shape.end(), a.shape());
    };
    if (!hasShape(field) || !hasShape(mask) || (incident && !hasShape(*incident))) {
        throw py::value_error(
            "the field, its mask and the incident field must be frequencies x "
            "receivers x transmitters, " +
            std::to_string(f) + " x " + std::to_string(m) + " x " + std::to_string(v));
    }
    Measurement out;
    for (std::size_t t = 0; t < v; ++t) {
        out.file.transmitters.push_back({kinds.at(t), angles.at(t), x.at(t), y.at(t)});
    }
    // Copying from the raw pointer needs contiguous doubles. The c_style and forcecast flags of
    // Doubles ensure that by converting strided or integer input before the call.
    out.file.xr.assign(xr.data(), xr.data() + m);
    out.file.yr.assign(yr.data(), yr.data() + m);
    out.file.frequencies.assign(frequencies.data(), frequencies.data() + f);
    out.file.calibration = calibration;
    // The views skip bounds tests, which the shape check above allows.
    const auto e = field.unchecked<3>();
    const auto measured = mask.unchecked<3>();
    // Values are listed by frequency, then transmitter, then receiver, although the arrays are
    // indexed frequency, receiver, transmitter. With one frequency, two transmitters and two
    // receivers all measured, the (transmitter, receiver) order is (0,0), (0,1), (1,0), (1,1).
    for (py::ssize_t k = 0; k < shape[0]; ++k) {
        for (py::ssize_t t = 0; t < shape[2]; ++t) {
            for (py::ssize_t r = 0; r < shape[1]; ++r) {
                if (measured(k, r, t)) {
                    // Without incident fields the value carries zero for them.
                    const std::complex<double> i =
                        incident ? incident->unchecked<3>()(k, r, t) : std::complex<double>();
                    out.file.values.push_back({static_cast<int>(k), static_cast<int>(t),
                                               static_cast<int>(r), e(k, r, t).real(),
                                               e(k, r, t).imag(), i.real(), i.imag()});
                }
            }
        }
    }
    // Computed only so that the library can refuse the measurement before Python receives the
    // object. The korvane::Error goes out as it is, with no file name to add, and the module's
    // translator turns it into a ValueError.
    scatteredField(out);
    return out;
}

// The pointer to member picks which double of each transmitter is gathered, in transmitter order,
// so one function serves the angle, x and y properties.
template <typename Member>
py::array_t<double> transmitterValues(const Measurement& m, Member member) {
    std::vector<double> values;
    for (const KorvaneTransmitter& t : m.file.transmitters) {
        values.push_back(t.*member);
    }
    return doublesOf(values);
}

// A measurement as plain numbers, for pickle (a task of a sweep sent to a worker, say).
using State = std::tuple<std::vector<std::tuple<int, double, double, double>>, std::vector<double>,
                         std::vector<double>, std::vector<double>,
                         std::vector<std::tuple<int, int, int, double, double, double, double>>,
                         int, std::optional<std::string>, int>;

// The tuple's slots are known only by position, and measurementOf reads them back in the same
// order. A field added to the measurement needs a slot in State and a line in both functions, or
// it returns from pickling with its default. Slots 0 and 4 start empty and are filled by the
// loops.
State stateOf(const Measurement& m) {
    State state{{},         m.file.xr,         m.file.yr, m.file.frequencies, {},
                m.file.calibration, m.layout, m.file.polarisation};
    for (const KorvaneTransmitter& t : m.file.transmitters) {
        std::get<0>(state).emplace_back(t.kind, t.angle, t.x, t.y);
    }
    for (const KorvaneMeasuredValue& v : m.file.values) {
        std::get<4>(state).emplace_back(v.frequency, v.transmitter, v.receiver, v.re, v.im,
                                        v.incidentRe, v.incidentIm);
    }
    return state;
}

// Rebuilds the object slot by slot as stateOf laid it out, including the layout text, which a
// worker could not derive from the numbers.
Measurement measurementOf(const State& state) {
    Measurement m;
    for (const auto& [kind, angle, x, y] : std::get<0>(state)) {
        m.file.transmitters.push_back({kind, angle, x, y});
    }
    m.file.xr = std::get<1>(state);
    m.file.yr = std::get<2>(state);
    m.file.frequencies = std::get<3>(state);
    for (const auto& [f, t, r, re, im, incidentRe, incidentIm] : std::get<4>(state)) {
        m.file.values.push_back({f, t, r, re, im, incidentRe, incidentIm});
    }
    m.file.calibration = std::get<5>(state);
    m.layout = std::get<6>(state);
    m.file.polarisation = std::get<7>(state);
    return m;
}

}  // namespace

// The array properties are built anew at each access, so writing into a returned array does not
// alter the measurement, and a caller using one repeatedly does better to keep it. The "scattered"
// property runs the library's computation each time.
void bindMeasurement(py::module_& module) {
    py::class_<Measurement>(module, "Measurement")
        .def(py::init(&fromArrays), py::arg("kinds"), py::arg("angles"), py::arg("x"), py::arg("y"),
             py::arg("xr"), py::arg("yr"), py::arg("frequencies"), py::arg("field"),
             py::arg("mask"), py::arg("incident"), py::arg("calibration"))
        .def("turned", &turned, py::arg("radians"))
        .def("with_polarisation", &withPolarisation, py::arg("polarisation"))
        .def(py::pickle(&stateOf, &measurementOf))
        .def_property_readonly("kinds",
                               [](const Measurement& m) {
                                   // Kinds are gathered apart from transmitterValues because they
                                   // must stay integers in Python.
                                   std::vector<int> kinds;
                                   for (const KorvaneTransmitter& t : m.file.transmitters) {
                                       kinds.push_back(t.kind);
                                   }
                                   return py::array_t<int>(static_cast<py::ssize_t>(kinds.size()),
                                                           kinds.data());
                               })
        .def_property_readonly(
            "angles",
            [](const Measurement& m) { return transmitterValues(m, &KorvaneTransmitter::angle); })
        .def_property_readonly(
            "x", [](const Measurement& m) { return transmitterValues(m, &KorvaneTransmitter::x); })
        .def_property_readonly(
            "y", [](const Measurement& m) { return transmitterValues(m, &KorvaneTransmitter::y); })
        .def_property_readonly("xr", [](const Measurement& m) { return doublesOf(m.file.xr); })
        .def_property_readonly("yr", [](const Measurement& m) { return doublesOf(m.file.yr); })
        .def_property_readonly("frequencies",
                               [](const Measurement& m) { return doublesOf(m.file.frequencies); })
        .def_property_readonly("calibration",
                               [](const Measurement& m) { return m.file.calibration; })
        .def_property_readonly("layout", [](const Measurement& m) { return m.layout; })
        .def_property_readonly("polarisation",
                               [](const Measurement& m) { return m.file.polarisation; })
        .def_property_readonly("mask",
                               [](const Measurement& m) {
                                   // True marks each place that has a value, whatever the number
                                   // is, so the mask, unlike the NaN fill, tells an absent value
                                   // apart for certain.
                                   return cube<bool>(m.file, false,
                                                     [](std::size_t, const auto&) { return true; });
                               })
        .def_property_readonly("values",
                               [](const Measurement& m) {
                                   // The numbers as stored, before any calibration: for a
                                   // measurement to be calibrated they are the total field, and
                                   // "scattered" gives what the library derives from them.
                                   return cube<std::complex<double>>(
                                       m.file, {kNaN, kNaN}, [](std::size_t, const auto& v) {
                                           return std::complex<double>(v.re, v.im);
                                       });
                               })
        .def_property_readonly("incident",
                               [](const Measurement& m) {
                                   // A place that was measured but given no incident field in
                                   // fromArrays shows zero here; NaN appears only where there is
                                   // no value at all.
                                   return cube<std::complex<double>>(
                                       m.file, {kNaN, kNaN}, [](std::size_t, const auto& v) {
                                           return std::complex<double>(v.incidentRe, v.incidentIm);
                                       });
                               })
        .def_property_readonly("scattered", &scatteredField);
    module.def("read_csv", &readCsv, py::arg("path"));
    // No argument has a default, so the Python side must pass each one, with None for an override
    // it leaves to the reader.
    module.def("read_fresnel", &readFresnelMeasurement, py::arg("path"), py::arg("transmitters"),
               py::arg("receivers"), py::arg("tx_radius"), py::arg("rx_radius"),
               py::arg("calibration"));
}

}  // namespace korvane_python
