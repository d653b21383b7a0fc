#include "gui/runhistory.h"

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
