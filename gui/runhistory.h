// The steps of a run as its solver reports them: each generation of the search, each iteration
// of Gauss-Newton. The solver reports on its own thread; the run controller takes the steps on
// the UI thread.
#pragma once

#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "korvane/korvane.h"

class CRunHistory {
  public:
    // The observer to put into KorvaneRunSettings: onProgress = Observer, user = this history.
    static void Observer(const KorvaneProgress* progress, void* user);

    // Safe from any thread.
    void Append(const KorvaneProgress& progress);
    // The steps appended so far, in the order of their reports.
    std::vector<KorvaneProgress> Steps() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<KorvaneProgress> m_steps;
};

// The receivers of every run of the specified model.
constexpr int kRunMeasurements = 25;

// The scene of a synthetic run of the physical model, as "Scene…" sets it. The defaults are the
// scene of a physical run that was never given one: a domain of one wavelength, 25 receivers on
// a circle of three, views from all round (KORVANE_PHYSICAL_INCIDENCES), at the panel's
// wavelength, without noise, the data made on the mesh itself.
struct SceneSettings {
    double side = 0;  // 0: one wavelength
    int receivers = kRunMeasurements;
    double radius = 0;  // of the receivers' circle; 0: three wavelengths
    int incidences = KORVANE_PHYSICAL_INCIDENCES;
    double frequency = 0;  // Hz, lengths then in metres; 0: the panel's wavelength and its unit
    double snrDb = std::numeric_limits<double>::infinity();  // infinity: no noise
    int dataRefinement = 1;  // the data's mesh is this many times finer than the map's
    int polarisation = KORVANE_POLARISATION_TM;  // KORVANE_POLARISATION_*
};

// What a finished run was: its wavelength, its method (KORVANE_METHOD_*), its model
// (KORVANE_MODEL_*), its steps and the physical model's scene.
struct RunRecord {
    double waveLength = 0.25;
    int method = KORVANE_METHOD_SEARCH;
    int model = KORVANE_MODEL_SPECIFIED;
    std::vector<KorvaneProgress> steps;
    SceneSettings scene;
};

// The library's settings for a run of the record's method and model; a physical run takes the
// record's scene.
KorvaneRunSettings RunSettingsOf(const RunRecord& record);
// The receivers of the record's run: the scene's for the physical model.
int RunReceivers(const RunRecord& record);
// The side of the record's domain in wavelengths: 1 for the specified model; for the physical
// model the scene's side (one wavelength when unset) over the wavelength of its frequency, or over
// the record's wavelength when it has none.
double SideInWavelengths(const RunRecord& record);

// The data misfit of the map that a physical run returned, relative over the measured values (so
// with their noise and, from a finer mesh, their finer detail), as its steps reported it: the last
// step's for Gauss-Newton and DBIM, whose map is the last; the smallest for Born and BIM, whose
// map is the best one. None for the search, for a run without steps, and for CSI, MR-CSI and SOM,
// whose steps report the misfit of their contrast sources instead.
std::optional<double> ReportedMapMisfit(const RunRecord& record);
