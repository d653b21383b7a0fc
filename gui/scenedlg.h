// "Scene": what a synthetic run of the physical model uses, so that no experiment needs the
// command line: the domain's side, the receivers' count and radius, the incidences, the frequency
// (or the panel's wavelength), the noise of the measurement, a finer mesh for the data and the
// polarisation (TM, or TE, whose receivers measure E along their circle). An empty field keeps
// its default. OK checks every field and names the first bad one in the "Error" box; the dialog
// then stays.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <optional>

#include "gui/runhistory.h"

class CSceneDlg : public QDialog {
    Q_OBJECT

  public:
    CSceneDlg(QWidget* parent, const SceneSettings& scene);

    // The values of the last accepted OK.
    const SceneSettings& GetScene() const { return m_scene; }

  public slots:
    void accept() override;

  private:
    // The scene that the fields spell, or the message that names the first bad field.
    std::optional<SceneSettings> ReadFields(QString* error) const;

    SceneSettings m_scene;
    QLineEdit m_editSide;
    QLineEdit m_editReceivers;
    QLineEdit m_editRadius;
    QLineEdit m_editIncidences;
    QLineEdit m_editFrequency;
    QLineEdit m_editSnr;
    QLineEdit m_editRefinement;
    QComboBox m_cmbPolarisation;
};
