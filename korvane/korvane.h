// korvane: the inverse-scattering solver library.
//
// The public face is a set of C-style entry points over array handles:
//  - the array layer (create, read, free real or complex column-major double matrices);
//  - korvaneInitialize / korvaneTerminate, which start and stop the library;
//  - for each routine a C entry "mlf<Name>" (output slots first, then the inputs; returns the
//    first output) and a generic entry "mlx<Name>" (nlhs, plhs, nrhs, prhs);
//  - the source of the uniform random numbers the optimiser draws.
//
// Inputs are lent and never changed; every result is a new array that the caller frees with
// mxDestroyArray. Errors are raised as korvane::Error, whose what() is the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/error.h"

// Handle to a numeric array: an m x n column-major double matrix, optionally with an
// imaginary part of the same shape.
struct mxArray;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

namespace korvane {

// Raises korvane::Error unless a run can be made at waveLength: a positive finite number at which
// the scene's numbers (the wavenumber k0 = 2 pi / waveLength, the kernels' coupling k0^2 / 4 and
// the kernel values built on it) neither overflow nor vanish. Every scene is checked by it.
KORVANE_API void checkWaveLength(double waveLength);

// Where the driver writes the best map found so far and where the workbench reads it: a fixed
// file name in a directory private to the user.
KORVANE_API std::string progressFilePath();

// How good a reconstruction is. Errors are in percent; a class of cells that the true map does
// not have (no object cell, or no background cell) gives NaN.
struct KORVANE_API QualityMetrics {
    // ||Es(result) - Es(true)||_F / ||Es(true)||_F over all receivers and incidences, as a
    // fraction; Es(true) is the field of the true map without noise.
    double dataMisfit = 0;
    // Mean of |result - true| / true over all cells, over the object cells (true value above 1)
    // and over the background cells (true value 1 or below).
    double errorPercent = 0;
    double objectErrorPercent = 0;
    double backgroundErrorPercent = 0;

    // One line, e.g. "data misfit 1.2 %, permittivity error 3.4 % (object 5.6 %, background
    // 0.5 %)"; a NaN reads "n/a".
    std::string format() const;
};

// The metrics of a reconstruction of the scene that mlfOvrin builds from the same nMesh,
// waveLength and nMesurement, with the given number of incidences (5 in mlfOvrin's scene). Both
// maps hold nMesh^2 values in the cell order (cell x, y at x + y nMesh), as mlfOvrin's
// matPermittivity and its result do; every true value must be finite and above 0. Raises
// korvane::Error for a bad scene or a bad true value.
KORVANE_API QualityMetrics assessReconstruction(int nMesh, double waveLength, int nMesurement,
                                                const double* trueMap, const double* result,
                                                int incidences = 5);

// Where the object is and what shape it has, against the true map's: each map's object is its
// cells at or above the middle of its own range, (min + max) / 2 (none when the map is uniform).
struct KORVANE_API ObjectMetrics {
    // The distance between the objects' centroids (the mean of their cells' centres), in the
    // unit of `side`; NaN when either map has no object.
    double positionError = 0;
    // The share of the domain's cells that lie in one object and not in the other, in percent.
    double shapeErrorPercent = 0;
};

// The object metrics of a reconstruction over a square domain of side `side`; both maps hold
// nMesh^2 values in the cell order, as assessReconstruction's do. Raises korvane::Error for a mesh
// of no cell, a missing map or a value that is not finite.
KORVANE_API ObjectMetrics assessObject(int nMesh, double side, const double* trueMap,
                                       const double* result);

// The permittivity errors of a reconstruction, as assessReconstruction gives them, without a
// scene: dataMisfit is NaN. The maps are laid out as assessObject's. Raises korvane::Error for a
// mesh of no cell, a missing map, a true value that is not finite and above 0 or a result that is
// not finite.
KORVANE_API QualityMetrics assessPermittivity(int nMesh, const double* trueMap,
                                              const double* result);

}  // namespace korvane

extern "C" {

// Array layer.
KORVANE_API mxArray* mclCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity complexity);
KORVANE_API mxArray* mlfScalar(double value);
KORVANE_API double* mclGetPr(const mxArray* a);
KORVANE_API double* mclGetPi(const mxArray* a);  // null for a real array
KORVANE_API std::size_t mxGetM(const mxArray* a);
KORVANE_API std::size_t mxGetN(const mxArray* a);
KORVANE_API void mxDestroyArray(mxArray* a);  // null does nothing

// Library start and stop.
KORVANE_API void korvaneInitialize(void);
KORVANE_API void korvaneTerminate(void);

// Uniform numbers on the open interval (0, 1). The library's own engine starts from a fixed
// seed at every korvaneInitialize; a source set here replaces it (null restores the engine).
KORVANE_API void korvaneSetSeed(std::uint64_t seed);
KORVANE_API void korvaneSetUniformSource(double (*next)(void* user), void* user);

// Asks the running inversion to end: it stops after the generation it is in (after the first
// generation at the earliest, so that there is a best map) and returns the best map so far.
// Safe from any thread. The request reaches every run in progress when it is made, and no run
// started after it.
KORVANE_API void korvaneRequestStop(void);

// The number of threads every run of the process computes on; 0 goes back to the default (the
// environment variable KORVANE_THREADS, otherwise every core). Results are the same bit for bit
// whatever the number. Raises korvane::Error for a negative number.
KORVANE_API void korvaneSetThreadCount(int threads);

// One step of a run, as korvaneInvert reports it to an observer.
typedef struct KorvaneProgress {
    int step;        // generation of the search, iteration of Gauss-Newton, counted from 1
    double score;    // the search: best score so far; Gauss-Newton: the objective
    double misfit;   // Gauss-Newton: relative data misfit ||F(T) - d|| / ||d||; NaN for the search
    double penalty;  // Gauss-Newton: the regulariser's value; NaN for the search
    double lambda;   // Gauss-Newton: the regulariser's weight; NaN for the search
} KorvaneProgress;

// The methods after Gauss-Newton: the distorted Born iterative method (Gauss-Newton with the
// Tikhonov penalty, whatever the regularization asks), and Born, the Born iterative method,
// contrast source inversion, its multiplicatively regularised form and the subspace optimisation
// method, which invert the physical model only; then the closed forms on the physical model,
// backpropagation (eps' = 1 + Re chi) and the linear sampling method's indicator (1 where the
// object is, near 0 away from it).
enum {
    KORVANE_METHOD_SEARCH = 0,
    KORVANE_METHOD_GAUSS_NEWTON = 1,
    KORVANE_METHOD_DBIM = 2,
    KORVANE_METHOD_BORN = 3,
    KORVANE_METHOD_BIM = 4,
    KORVANE_METHOD_CSI = 5,
    KORVANE_METHOD_MR_CSI = 6,
    KORVANE_METHOD_SOM = 7,
    KORVANE_METHOD_BACKPROPAGATION = 8,
    KORVANE_METHOD_LSM = 9
};
enum { KORVANE_REGULARIZATION_TV = 0, KORVANE_REGULARIZATION_TIKHONOV = 1 };
enum { KORVANE_MODEL_SPECIFIED = 0, KORVANE_MODEL_PHYSICAL = 1 };
// The number of incidences that suits the physical model, whose receivers stay where they are:
// views from all round.
enum { KORVANE_PHYSICAL_INCIDENCES = 16 };

// How korvaneInvert runs. korvaneDefaultRunSettings fills in the defaults, with which
// korvaneInvert is exactly mlfOvrin.
typedef struct KorvaneRunSettings {
    int method;          // KORVANE_METHOD_*
    int regularization;  // KORVANE_REGULARIZATION_*, for Gauss-Newton
    double lambda;       // the regulariser's weight; 0 chooses it automatically
    int incidences;      // V, the number of plane-wave incidences (5)
    // The forward model: KORVANE_MODEL_SPECIFIED (mlfOvrin's) or KORVANE_MODEL_PHYSICAL, which
    // Gauss-Newton inverts. The physical model's scene: the domain's side (0: one wavelength),
    // the radius of the receivers' circle (0: three wavelengths; outside the domain) and the
    // largest permittivity a cell may take (4); nMesurement receivers.
    int model;
    double side;
    double radius;
    double upper;
    // Called on the solver's thread after every generation or iteration; may be null.
    void (*onProgress)(const KorvaneProgress* progress, void* user);
    void* user;
    // The synthetic measurement: noise at this signal-to-noise ratio in dB, drawn from the
    // library's random numbers (infinity: none). The physical model's is made on a mesh
    // dataRefinement times finer than the true map's, each cell split into dataRefinement^2 of
    // its value (1: the mesh itself), and at this frequency in Hz with lengths in metres (0: at
    // waveLength, lengths in its unit). korvaneDefaultRunSettings: infinity, 1 and 0.
    double snrDb;
    int dataRefinement;
    double frequency;
    // The caller's stop, asked (with user) on the solver's thread after every generation or
    // iteration: when it returns not 0 the run ends there, as on korvaneRequestStop, with the
    // best map so far. May be null, as korvaneDefaultRunSettings leaves it.
    int (*stop)(void* user);
    // Not 0: the run writes no progress file and no summary on standard output, for a caller
    // beside the workbench (korvaneDefaultRunSettings: 0, mlfOvrin's run).
    int silent;
    // The physical model's polarisation, a KORVANE_POLARISATION_* (korvaneDefaultRunSettings: TM):
    // in TE the receivers measure the scattered electric field along their circle, and the run is
    // made by Gauss-Newton, DBIM, CSI or MR-CSI. The specified model is TM only.
    int polarisation;
} KorvaneRunSettings;

KORVANE_API void korvaneDefaultRunSettings(KorvaneRunSettings* settings);

// mlfOvrin with a choice of method: the same inputs, result and progress file. Null settings
// are the defaults.
KORVANE_API mxArray* korvaneInvert(mxArray* nMesh, mxArray* waveLength, mxArray* matPermittivity,
                                   mxArray* nIter, mxArray* nMesurement, mxArray* matTmpRet,
                                   const KorvaneRunSettings* settings);

}  // extern "C"

namespace korvane {

// The physical model's data misfit of a reconstruction made by korvaneInvert with the given
// settings (whose model, side, radius and incidences set up the scene; nMesurement receivers):
// ||E_s(result) - E_s(true)||_F / ||E_s(true)||_F over all receivers and incidences, as a
// fraction, without noise. The maps are laid out as assessReconstruction's. Raises
// korvane::Error for bad settings or a scene that cannot be made.
KORVANE_API double physicalDataMisfit(int nMesh, double waveLength, int nMesurement,
                                      const double* trueMap, const double* result,
                                      const KorvaneRunSettings& settings);

// The data misfit of the map that korvaneInvert returned for settings, relative over the measured
// values (their noise and the detail of a finer data mesh included), from the misfits of its
// progress reports in their order: the last for Gauss-Newton and DBIM, whose map is the last, the
// smallest for Born and BIM, whose map is the best. NaN for the search, for CSI, MR-CSI and SOM,
// whose reports give the misfit of their contrast sources instead, for a Gauss-Newton run without
// a noise level, a weight or the Tikhonov penalty (it follows several paths from the start and
// returns the best end, which its reports do not mark), and for no reports. Raises korvane::Error
// for an unknown method.
KORVANE_API double reportedMapMisfit(const KorvaneRunSettings& settings, const double* misfits,
                                     std::size_t count);

}  // namespace korvane

extern "C" {

// The routines, in the order of the routine table.
KORVANE_API mxArray* mlfOvrin(mxArray* nMesh, mxArray* waveLength, mxArray* matPermittivity,
                              mxArray* nIter, mxArray* nMesurement, mxArray* matTmpRet);
KORVANE_API void mlxOvrin(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfEinc(mxArray* V, mxArray* Nx, mxArray* Ny, mxArray* Xin, mxArray* Yin,
                             mxArray* Vinc);
KORVANE_API void mlxEinc(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfEscat(mxArray* Xmv, mxArray* Ymv, mxArray* M, mxArray* k0, mxArray* V,
                              mxArray* Nx, mxArray* Ny, mxArray* Xn, mxArray* Yn, mxArray* Tmn,
                              mxArray* Einc_nv);
KORVANE_API void mlxEscat(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfTranxy(mxArray** Yn, mxArray** Tmn, mxArray** Xmv, mxArray** Ymv,
                               mxArray* Nx, mxArray* Ny, mxArray* Xin, mxArray* Yin, mxArray* Tm,
                               mxArray* Vmv, mxArray* M, mxArray* rm);
KORVANE_API void mlxTranxy(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfCaculate_value(mxArray* pop, mxArray* Escat_mv, mxArray* Xmv, mxArray* Ymv,
                                       mxArray* M, mxArray* k0, mxArray* V, mxArray* Nx,
                                       mxArray* Ny, mxArray* Xn, mxArray* Yn, mxArray* Einc_nv);
KORVANE_API void mlxCaculate_value(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfInti_pop(mxArray* Nind, mxArray* FieldDR);
KORVANE_API void mlxInti_pop(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfMove(mxArray* local_best, mxArray* r, mxArray* FieldDR, mxArray* unused);
KORVANE_API void mlxMove(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfValue_compare(mxArray** best_element, mxArray* value);
KORVANE_API void mlxValue_compare(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfEscatl(mxArray* k0, mxArray* V, mxArray* Nx, mxArray* Ny, mxArray* Xn,
                               mxArray* Yn, mxArray* Tmn, mxArray* Einc_nv);
KORVANE_API void mlxEscatl(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfEscatm(mxArray* Xmv, mxArray* Ymv, mxArray* M, mxArray* k0, mxArray* V,
                               mxArray* Nx, mxArray* Ny, mxArray* Xn, mxArray* Yn, mxArray* Tmn,
                               mxArray* Etot_mv);
KORVANE_API void mlxEscatm(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

KORVANE_API mxArray* mlfRep(mxArray* MatIn, mxArray* REPN);
KORVANE_API void mlxRep(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

}  // extern "C"

extern "C" {

// Measurements from outside: a measured scattered field inverted on the physical model, without a
// true map, by Gauss-Newton or one of the methods after it. Lengths in metres, frequencies in Hz,
// time dependence exp(j omega t).

enum { KORVANE_SOURCE_PLANE = 0, KORVANE_SOURCE_LINE = 1 };

// A transmitter: a plane wave travelling at angle (radians), or a line source at x, y (angle its
// polar angle).
typedef struct KorvaneTransmitter {
    int kind;  // KORVANE_SOURCE_*
    double angle;
    double x;
    double y;
} KorvaneTransmitter;

// One measured value, its frequency, transmitter and receiver counted from 0. The scattered field
// re + j im; in a calibrated measurement the total field instead, with the incident field that
// was measured beside it.
typedef struct KorvaneMeasuredValue {
    int frequency;
    int transmitter;
    int receiver;
    double re, im;
    double incidentRe, incidentIm;
} KorvaneMeasuredValue;

// How a measurement's values are turned into the scattered field. NONE: they are the scattered
// field. Otherwise they are total fields, each beside the incident field measured without the
// target, and each transmitter and frequency is multiplied by the complex factor that maps its
// measured incident field onto the model's; the scattered field is total - incident. The factor
// comes from the one receiver facing the transmitter (FACING: what a laboratory with directive
// horns uses, whose pattern weighs the incident field reaching them from the side) or by least
// squares over all the receivers that measured it (LEAST_SQUARES: for antennas without a
// pattern).
enum {
    KORVANE_CALIBRATION_NONE = 0,
    KORVANE_CALIBRATION_LEAST_SQUARES = 1,
    KORVANE_CALIBRATION_FACING = 2
};

// What a measurement's receivers measured: TM, the electric field along the cylinders' axis; TE,
// the magnetic field along it, the receivers measuring the electric field along their circle about
// the origin. Gauss-Newton, DBIM, CSI and MR-CSI invert TE data.
enum { KORVANE_POLARISATION_TM = 0, KORVANE_POLARISATION_TE = 1 };

// A measurement, lent to the library for the call. A receiver without a value did not measure that
// transmitter at that frequency. calibrate is a KORVANE_CALIBRATION_*, polarisation a
// KORVANE_POLARISATION_* (0, TM, when left out).
typedef struct KorvaneMeasurement {
    const KorvaneTransmitter* transmitters;
    int transmitterCount;
    const double* xr;  // receiverCount receivers at xr, yr
    const double* yr;
    int receiverCount;
    const double* frequencies;  // frequencyCount, distinct and rising
    int frequencyCount;
    const KorvaneMeasuredValue* values;
    std::size_t valueCount;
    int calibrate;
    int polarisation;
} KorvaneMeasurement;

// One iteration of korvaneInvertMeasurement: the frequency it belongs to, counted from 0 among
// those used, the step as korvaneInvert reports it, numbered on across the frequencies, and the
// side of the mesh it ran on: Gauss-Newton runs every frequency but the last on the mesh that its
// wavelength needs, coarser than nMesh at low frequencies, and its misfit is that mesh's.
typedef struct KorvaneMeasurementProgress {
    int frequency;
    KorvaneProgress step;
    int nMesh;
} KorvaneMeasurementProgress;

// How korvaneInvertMeasurement runs: an nMesh x nMesh mesh of a square domain of side `side`
// centred at cx, cy; each cell within 1 <= eps' <= upper and, when lossy is not 0, its loss
// reconstructed too (0 <= eps'' <= upperLoss at the lowest frequency); `iterations` iterations
// per frequency, hopping from the lowest to the highest. frequencies (frequencyCount, Hz) picks
// some of the measurement's; null takes them all. onProgress is called on the solver's thread
// after every iteration; may be null. method is a KORVANE_METHOD_* but the search: Gauss-Newton,
// DBIM (Gauss-Newton with the Tikhonov penalty), Born (one frequency only), BIM, CSI, MR-CSI or
// SOM (each transmitter's dominant part from its own receivers). snrDb, when finite, is the data's
// signal-to-noise ratio in dB: Gauss-Newton's weight then follows the discrepancy principle;
// NaN when the noise is unknown. Backpropagation and LSM image the measurement in closed form.
// Gauss-Newton's further choices: joint, when not 0, inverts all the frequencies at once instead
// of hopping; regularization is a KORVANE_REGULARIZATION_* and lambda its weight (0: chosen by the
// run). korvaneRequestStop ends the run after the iteration it is in, and so does stop (with
// user) when it returns not 0; it is asked on the solver's thread after every iteration, and may
// be null.
typedef struct KorvaneMeasurementSettings {
    int nMesh;
    double side;
    double cx, cy;
    double upper;
    int lossy;
    double upperLoss;
    int iterations;
    const double* frequencies;
    int frequencyCount;
    void (*onProgress)(const KorvaneMeasurementProgress* progress, void* user);
    void* user;
    int method;
    double snrDb;
    int joint;
    int regularization;
    double lambda;
    int (*stop)(void* user);
} KorvaneMeasurementSettings;

// nMesh 32, side 0.15, centre 0, upper 4, lossless (upperLoss 2), 20 iterations, every frequency,
// Gauss-Newton hopping with the total variation penalty and its weight chosen, the noise unknown,
// no stop.
KORVANE_API void korvaneDefaultMeasurementSettings(KorvaneMeasurementSettings* settings);

// The iterations per frequency that suit a method (a KORVANE_METHOD_*) on a measurement, as
// korvane-invert gives them on --data when --iterations is not given: a few for Gauss-Newton,
// DBIM and BIM, hundreds for CSI, MR-CSI and SOM. Raises korvane::Error for an unknown method.
KORVANE_API int korvaneMeasurementIterations(int method);

// What korvaneInvertMeasurement gives back; every array is the caller's, freed with mxDestroyArray
// (or all at once with korvaneFreeMeasurementResult).
typedef struct KorvaneMeasurementResult {
    mxArray* eps;       // 1 x nMesh^2, eps' in the cell order (cell x, y at x + y nMesh)
    mxArray* sigma;     // 1 x nMesh^2, the conductivity in S/m; 0 unless lossy
    mxArray* misfits;   // 1 x F: per frequency used, ||F_f - d_f|| / ||d_f|| over its values; NaN
                        // for the closed forms, which fit no field
    mxArray* measured;  // valueCount x 1 complex: the scattered field inverted, value by value
    mxArray* modelled;  // valueCount x 1 complex: the reconstruction's field at the same places,
                        // times its frequency's factor; NaN for the closed forms
    int iterations;
    int stopped;  // not 0 when korvaneRequestStop ended the run
    // 1 x F: per frequency used, the noise level ||noise|| / ||d|| that Gauss-Newton (or DBIM)
    // estimated from the data when snrDb was NaN; NaN where it made none.
    mxArray* noiseLevels;
    // 1 x F complex: per frequency used, the factor alpha by which Gauss-Newton took the
    // reconstruction's field F to meet the data d, fitted to the map (alpha = F^H d / ||F||^2)
    // where it told it apart from the noise; 1 elsewhere. The misfits are ||alpha F - d|| / ||d||.
    mxArray* factors;
} KorvaneMeasurementResult;

// Inverts the measurement. Values at frequencies that were not picked are NaN in measured and
// modelled. Raises korvane::Error for a measurement or settings that cannot make a run (naming
// the value, transmitter or frequency at fault); nothing is then allocated.
KORVANE_API void korvaneInvertMeasurement(const KorvaneMeasurement* measurement,
                                          const KorvaneMeasurementSettings* settings,
                                          KorvaneMeasurementResult* result);

// Frees every array of a result and sets it to null; a result never filled in (all null) is left
// as it is.
KORVANE_API void korvaneFreeMeasurementResult(KorvaneMeasurementResult* result);

// The scattered field that a measurement holds, calibrated as it asks: valueCount x 1 complex,
// value by value. Raises korvane::Error as korvaneInvertMeasurement does for a measurement that
// cannot make a run.
KORVANE_API mxArray* korvaneMeasuredField(const KorvaneMeasurement* measurement);

// The field scattered by a map at the places of a measurement (its transmitters, receivers and
// frequencies; its values are not read, and every receiver takes every transmitter), the map on
// the domain of the settings (nMesh, side, cx, cy): eps' and the conductivity sigma in S/m (null:
// none), nMesh^2 values each in the cell order. Returns M x (V F) complex, each frequency's V
// columns in turn. Raises korvane::Error for a layout, domain or map that cannot make the scene.
KORVANE_API mxArray* korvaneScatteredField(const KorvaneMeasurement* layout,
                                           const KorvaneMeasurementSettings* domain,
                                           const double* eps, const double* sigma);

}  // extern "C"

namespace korvane {

// Upper bounds of the memory in bytes that a run takes, measured on the library's methods: of
// korvaneInvert on nMesh x nMesh cells with nMesurement receivers and the settings, and of
// korvaneInvertMeasurement on the measurement with the settings. Raises korvane::Error for an
// unknown method or model or a mesh of no cell.
KORVANE_API double estimateRunMemory(int nMesh, int nMesurement,
                                     const KorvaneRunSettings& settings);
KORVANE_API double estimateMeasurementMemory(const KorvaneMeasurement& measurement,
                                             const KorvaneMeasurementSettings& settings);

// Raises korvane::Error, its message giving both sizes ("the run needs about 12.3 GiB of memory
// and the machine has 5.0 GiB free"), when bytes exceed the memory that the machine has free
// (MemAvailable); nothing when that is unknown.
KORVANE_API void checkRunMemory(double bytes);

}  // namespace korvane
