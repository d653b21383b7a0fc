// The steps of a run as its solver reports them: each generation of the search, each iteration
// of Gauss-Newton. The solver reports on its own thread; the run controller takes the steps on
// the UI thread.
#pragma once

#include <mutex>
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

// What a finished run was: its wavelength, its method (KORVANE_METHOD_*), its model
// (KORVANE_MODEL_*) and its steps.
struct RunRecord {
    double waveLength = 0.25;
    int method = KORVANE_METHOD_SEARCH;
    int model = KORVANE_MODEL_SPECIFIED;
    std::vector<KorvaneProgress> steps;
};

// The library's settings for a run of the record's method and model; a physical run takes views
// from all round (KORVANE_PHYSICAL_INCIDENCES).
KorvaneRunSettings RunSettingsOf(const RunRecord& record);
