#include "gui/runhistory.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSpeedOfLight = 299792458.0;  // m/s

}  // namespace

void CRunHistory::Observer(const KorvaneProgress* progress, void* user) {
    static_cast<CRunHistory*>(user)->Append(*progress);
}

void CRunHistory::Append(const KorvaneProgress& progress) {
    const std::lock_guard lock(m_mutex);
    m_steps.push_back(progress);
}

std::vector<KorvaneProgress> CRunHistory::Steps() const {
    const std::lock_guard lock(m_mutex);
    return m_steps;
}

KorvaneRunSettings RunSettingsOf(const RunRecord& record) {
    KorvaneRunSettings settings;
    korvaneDefaultRunSettings(&settings);
    settings.method = record.method;
    settings.model = record.model;
    if (record.model == KORVANE_MODEL_PHYSICAL) {
        const SceneSettings& scene = record.scene;
        settings.side = scene.side;
        settings.radius = scene.radius;
        settings.incidences = scene.incidences;
        settings.frequency = scene.frequency;
        settings.snrDb = scene.snrDb;
        settings.dataRefinement = scene.dataRefinement;
    }
    return settings;
}

int RunReceivers(const RunRecord& record) {
    return record.model == KORVANE_MODEL_PHYSICAL ? record.scene.receivers : kRunMeasurements;
}

double SideInWavelengths(const RunRecord& record) {
    const SceneSettings& scene = record.scene;
    if (record.model != KORVANE_MODEL_PHYSICAL || scene.side == 0) {
        return 1.0;
    }
    const double wavelength =
        scene.frequency != 0 ? kSpeedOfLight / scene.frequency : record.waveLength;
    return scene.side / wavelength;
}

std::optional<double> ReportedMapMisfit(const RunRecord& record) {
    const std::vector<KorvaneProgress>& steps = record.steps;
    if (record.model != KORVANE_MODEL_PHYSICAL || steps.empty() ||
        !std::isfinite(steps.back().misfit)) {
        return std::nullopt;
    }
    switch (record.method) {
        case KORVANE_METHOD_GAUSS_NEWTON:
        case KORVANE_METHOD_DBIM:
            return steps.back().misfit;
        case KORVANE_METHOD_BORN:
        case KORVANE_METHOD_BIM:
            return std::min_element(steps.begin(), steps.end(),
                                    [](const KorvaneProgress& a, const KorvaneProgress& b) {
                                        return a.misfit < b.misfit;
                                    })
                ->misfit;
        default:
            return std::nullopt;
    }
}
