// "Open measurement": the file of a measurement (the project's CSV or the laboratory layout of
// 2001, with its antennas' counts and circles) and the settings of its inversion: the mesh, the
// square domain's side and centre in metres, the frequencies to use, whether the loss is
// reconstructed too and the iterations per frequency. OK checks every field and names the first bad
// one in the "Error" box; the dialog then stays.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <optional>
#include <vector>

#include "gui/dialogs.h"
#include "map_files/fresnel_file.h"

// What the user asked for.
struct MeasurementRequest {
    QString path;
    bool fresnel = false;
    map_files::FresnelLayout layout;  // of a file in the laboratory layout
    int nMesh = 32;
    double side = 0.15;  // metres
    double cx = 0, cy = 0;
    std::vector<double> frequencies;  // Hz, as typed; empty: every frequency of the file
    bool lossy = false;
    int iterations = 5;  // per frequency
};

class CMeasurementDlg : public QDialog {
    Q_OBJECT

  public:
    // The largest mesh that the dialog accepts.
    static constexpr int kMaxMesh = 256;

    // Shows request's values; "Browse…" asks chooseFile for the path.
    CMeasurementDlg(QWidget* parent, const MeasurementRequest& request, FileChooser chooseFile);

    // The values of the last accepted OK.
    const MeasurementRequest& GetRequest() const { return m_request; }

  public slots:
    void accept() override;

  private:
    void OnBrowse();
    // The request that the fields spell, or the message that names the first bad field.
    std::optional<MeasurementRequest> ReadFields(QString* error) const;

    MeasurementRequest m_request;
    FileChooser m_chooseFile;
    QLineEdit m_editPath;
    QPushButton m_btnBrowse;
    QComboBox m_cmbFormat;
    QLineEdit m_editAntennas;
    QLineEdit m_editRadii;
    QLineEdit m_editMesh;
    QLineEdit m_editSide;
    QLineEdit m_editCentre;
    QLineEdit m_editFrequencies;
    QLineEdit m_editIterations;
    QCheckBox m_chkLossy;
};
