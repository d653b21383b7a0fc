#include "gui/runhistory.h"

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
        settings.polarisation = scene.polarisation;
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
    if (record.model != KORVANE_MODEL_PHYSICAL) {
        return std::nullopt;
    }
    std::vector<double> misfits;
    for (const KorvaneProgress& step : record.steps) {
        misfits.push_back(step.misfit);
    }
    const double misfit =
        korvane::reportedMapMisfit(RunSettingsOf(record), misfits.data(), misfits.size());
    return std::isfinite(misfit) ? std::optional(misfit) : std::nullopt;
}
