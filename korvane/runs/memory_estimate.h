// How much memory a run takes: an upper bound of the largest resident size of a run, one formula
// per family of methods, so that a run that cannot fit is refused before it starts. Each formula
// was fitted above the largest resident size measured (/usr/bin/time -v) of korvane-invert runs
// on meshes of 16 x 16 to 512 x 512 cells, 25 and 50 receivers, 5 to 32 incidences, one and three
// frequencies; a method whose memory changes must have its formula measured again.
#pragma once

#include <string>

#include "korvane/runs/reconstruct.h"

namespace korvane {

// The sizes that a run's memory follows.
struct RunSize {
    double cells = 0;        // N, the cells of the run's mesh
    double receivers = 0;    // M
    double incidences = 0;   // V, the transmitters of a measurement
    double frequencies = 1;  // F
    bool joint = false;      // the frequencies inverted all at once
    bool lossy = false;      // the loss reconstructed beside eps'
    // The cells of the mesh on which the physical model's data are made (a finer mesh than the
    // run's adds its field); 0 for data from outside.
    double dataCells = 0;
    // Gauss-Newton's steps from the Jacobian's products rather than J formed, on meshes of
    // kProductsFromUnknowns unknowns and more: a measurement's run whose weight is not chosen at
    // each step (not DBIM's Tikhonov), in TM and in TE.
    bool stepsByProducts = false;
    // TE: two field components a cell in every frequency's model and in every solve.
    bool te = false;
    // The polarisations whose data one problem fits: 2 for TM and TE together, 1 otherwise.
    double polarisations = 1;
};

// What every run holds whatever its size: the program, its libraries, the threads' stacks and
// the freed blocks kept for reuse.
double baseBytes();

// The search on the specified model: per cell, the first-order model's coupling to every
// measured value twice over and the population's maps.
double searchBytes(const RunSize& size);

// Gauss-Newton (and DBIM) on either model: per unknown (N, 2N with the loss) eight complex
// values per measured value (M V, M V F when joint: the Jacobian, its scaled copy and their
// products) and the penalty's sparse factorisation; and the dense system of the smaller of the
// unknowns and the real data, three times.
double gaussNewtonBytes(const RunSize& size);

// The contrast methods (CSI, MR-CSI, SOM) and the closed-form images (backpropagation, the linear
// sampling method): per cell 32 complex values per incidence (fields, sources, their gradients
// and the FFT grids of the domain's operator) and two per measured value; with TM and TE
// together, TM's models beside TE's, each frequency's receivers' kernel and incident fields,
// N complex (M + V) F.
double contrastBytes(const RunSize& size);

// Born and the Born iterative method: the contrast methods' memory, the linear problem's complex
// rows and its real ones twice over (U unknowns: N, 2N with the loss), and seven dense matrices of
// the smaller of the unknowns and the real data (A_r^T A_r or A_r A_r^T, its reduction and the
// bounded solve's systems).
double bornBytes(const RunSize& size);

// The physical model's data made on a mesh of dataCells: its field, as a contrast run's.
double dataFieldBytes(const RunSize& size);

// Whether Gauss-Newton's steps go by the Jacobian's products: asked for and on a mesh of
// kProductsFromUnknowns unknowns or more.
bool gaussNewtonByProducts(const RunSize& size);

// What TE adds to a run, two components a cell: each frequency's model holds its incident fields
// and the receivers' kernel, 2N complex (M + V) F; Gauss-Newton's steps solve for the fields and
// the receivers' rows of J besides, 2N complex (M + V) 16 (BiCGSTAB's vectors of both) with J
// formed, 2N complex (M + V) kTeSolvesByProducts by products, and each frequency's model keeps
// its last adjoint fields for the next step's to start from, 2N complex M F; CSI and MR-CSI keep
// the cells' receivers' kernel too, 2N complex M F.
inline constexpr double kTeSolvesByProducts = 12;
double teFieldBytes(const RunSize& size, Method method);

// The memory of a run of the method on the model: the base, its family's, TE's fields in TE and
// the data's field when the data's mesh is finer than the run's.
double runMemoryBytes(Method method, Model model, const RunSize& size);

// "12.3 GiB", "640 MiB": a size in bytes as messages give it.
std::string memoryText(double bytes);

// Raises korvane::Error, giving both sizes, when bytes exceed the memory the machine has free
// (MemAvailable of the meminfo file); nothing when that is unknown.
void checkMemoryFor(double bytes, const std::string& meminfo = "/proc/meminfo");

}  // namespace korvane
