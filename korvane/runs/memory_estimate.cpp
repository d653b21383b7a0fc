#include "korvane/runs/memory_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "korvane/error.h"
#include "korvane/methods/gauss_newton.h"
#include "korvane/platform/free_memory.h"

namespace korvane {

namespace {

constexpr double kComplex = 16;  // bytes of a complex double
constexpr double kReal = 8;
constexpr double kMebibyte = 1024.0 * 1024.0;
constexpr double kGibibyte = 1024.0 * kMebibyte;

// M V, or M V F for a joint run, of each polarisation: the measured values that one problem
// fits.
double valuesFitted(const RunSize& size) {
    return size.receivers * size.incidences * (size.joint ? size.frequencies : 1.0) *
           size.polarisations;
}

}  // namespace

// 20 MiB measured on the smallest meshes.
double baseBytes() {
    return 32 * kMebibyte;
}

// N (2 complex M V + 2 KiB); measured 1077 MiB on 512 x 512 cells (M V = 125), 97 MiB on 64 x 64
// (M V = 800).
double searchBytes(const RunSize& size) {
    return size.cells * (2 * kComplex * size.receivers * size.incidences + 2048);
}

// U (8 complex D + 8 KiB) + 3 x 8 min(U, 2D)^2, with U unknowns and D values fitted; measured
// 1849 MiB on 256 x 256 cells of the physical model (M V = 400), 1180 MiB on the specified model
// (M V = 125), 520 MiB on 64 x 64 cells of three joint frequencies.
// By products: F N complex (5 M + 3 V) + U 8 KiB, F over both polarisations; each frequency's
// model holds G_S, its incident, kept and adjoint fields, a step's derivative its rows and fields,
// and the adjoint solve's right-hand sides and solutions, all the frequencies' at once. Measured
// 212 MiB on 64 x 64 cells of a laboratory-size file (8 frequencies, M = 72, V = 36), 702 MiB on
// 128 x 128.
double gaussNewtonBytes(const RunSize& size) {
    const double unknowns = size.lossy ? 2 * size.cells : size.cells;
    if (gaussNewtonByProducts(size)) {
        return size.frequencies * size.polarisations * size.cells * kComplex *
                   (5 * size.receivers + 3 * size.incidences) +
               unknowns * 8192;
    }
    const double values = valuesFitted(size);
    const double dense = std::min(unknowns, 2 * values);
    return unknowns * (8 * kComplex * values + 8192) + 3 * kReal * dense * dense;
}

// N (32 complex V + 2 complex M V); measured 823 MiB for CSI on 256 x 256 cells (M = 25, V = 16),
// 391 MiB for the linear sampling method. TM beside TE: measured 1158 MiB for CSI on 64 x 64
// cells of the laboratory's 2005 layout (9 frequencies, M = 360, V = 8; 1123 MiB on 4 threads, and
// MR-CSI's the same) against TE's 901 MiB alone, the 9 TM models' kernels taking 212 MiB of the
// difference; 351 and 971 MiB on 128 x 128 and 256 x 256 cells (M = 25, V = 16).
double contrastBytes(const RunSize& size) {
    const double tmModels =
        (size.polarisations - 1) * size.frequencies * (size.receivers + size.incidences);
    return size.cells * kComplex *
           (32 * size.incidences + 2 * size.receivers * size.incidences + tmModels);
}

// The contrast methods' N (32 complex V + 2 complex M V), and 32 M V U + 7 x 8 min(U, 2 M V)^2
// with U unknowns; measured 342 MiB for BIM on 128 x 128 cells (M V = 400), 113 MiB on 64 x 64,
// and 603 MiB and 1.22 GiB on 64 x 64 and 128 x 128 cells of a laboratory file (M V = 1764
// measured of 2592).
double bornBytes(const RunSize& size) {
    const double unknowns = size.lossy ? 2 * size.cells : size.cells;
    const double values = size.receivers * size.incidences;
    const double dense = std::min(unknowns, 2 * values);
    return contrastBytes(size) + 32 * values * unknowns + 7 * kReal * dense * dense;
}

// dataCells 32 complex V; measured 1447 MiB for data on 512 x 512 cells (V = 16).
double dataFieldBytes(const RunSize& size) {
    return size.dataCells * kComplex * 32 * size.incidences;
}

bool gaussNewtonByProducts(const RunSize& size) {
    const double unknowns = size.lossy ? 2 * size.cells : size.cells;
    return size.stepsByProducts && unknowns >= static_cast<double>(kProductsFromUnknowns);
}

// Measured in TE: 218 MiB for Gauss-Newton on 64 x 64 cells (M = 25, V = 16), 763 MiB on
// 128 x 128, 1106 MiB for CSI on 256 x 256; 2325 MiB for Gauss-Newton on 64 x 64 cells of the
// laboratory's 2005 TE file (9 frequencies, M = 360, V = 8), where J formed and these fields
// take nearly all of it, 2006 MiB by products, each frequency's model keeping its last adjoint
// fields (1781 MiB before it did), and 919 MiB for CSI there, its cell-centred receivers' kernel
// beside the faces' one.
double teFieldBytes(const RunSize& size, Method method) {
    const double solves = method != Method::gaussNewton
                              ? 0
                              : (gaussNewtonByProducts(size) ? kTeSolvesByProducts : 16);
    const bool keptAdjoint = method == Method::gaussNewton && gaussNewtonByProducts(size);
    const bool contrastForm = method == Method::csi || method == Method::mrCsi;
    return 2 * size.cells * kComplex *
           ((size.receivers + size.incidences) * (size.frequencies + solves) +
            (keptAdjoint || contrastForm ? size.receivers * size.frequencies : 0));
}

double runMemoryBytes(Method method, Model model, const RunSize& size) {
    double bytes = baseBytes();
    switch (method) {
        case Method::search:
            bytes += searchBytes(size);
            break;
        case Method::gaussNewton:
            bytes += gaussNewtonBytes(size);
            break;
        case Method::born:
        case Method::bornIterative:
            bytes += bornBytes(size);
            break;
        case Method::backpropagation:
        case Method::linearSampling:
        case Method::csi:
        case Method::mrCsi:
        case Method::som:
            bytes += contrastBytes(size);
            break;
    }
    if (model == Model::physical && size.te) {
        bytes += teFieldBytes(size, method);
    }
    if (model == Model::physical && size.dataCells > size.cells) {
        bytes += dataFieldBytes(size);
    }
    return bytes;
}

std::string memoryText(double bytes) {
    char text[64];
    if (bytes < kGibibyte) {
        std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / kMebibyte));
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / kGibibyte);
    }
    return text;
}

void checkMemoryFor(double bytes, const std::string& meminfo) {
    const std::optional<double> available = availableMemoryBytes(meminfo);
    if (available && bytes > *available) {
        throw Error("the run needs about " + memoryText(bytes) + " of memory and the machine has " +
                    memoryText(*available) + " free");
    }
}

}  // namespace korvane
