// "Open measurement": the file of a measurement (the project's CSV or the laboratory layout of
// either campaign, 2001 or 2005, with its antennas' counts and circles, filled from the file once
// it is chosen and open to the user's values in their place, and its calibration), its polarisation
// (TE when a laboratory file's name holds "TE", as the laboratory names them) and the settings
// of its inversion: the mesh, the square domain's side and centre in metres, the frequencies to
// use, the method, the iterations per frequency and whether the loss is reconstructed too. OK
// checks every field and names the first bad one in the "Error" box; the dialog then stays.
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
#include "korvane/korvane.h"
#include "map_files/fresnel_file.h"

// What the user asked for.
struct MeasurementRequest {
    QString path;
    bool fresnel = false;
    // Of a file in the laboratory layout, in place of the file's own; a value not given is the
    // file's.
    map_files::FresnelOverrides layout;
    // A KORVANE_CALIBRATION_* of a file in the laboratory layout: by the receiver facing each
    // transmitter, or by least squares over its receivers.
    int calibration = KORVANE_CALIBRATION_FACING;
    // A KORVANE_POLARISATION_*: what the receivers measured, E_z in TM, E_theta in TE.
    int polarisation = KORVANE_POLARISATION_TM;
    int nMesh = 32;
    double side = 0.15;  // metres
    double cx = 0, cy = 0;
    std::vector<double> frequencies;  // Hz, as typed; empty: every frequency of the file
    bool lossy = false;
    int method = KORVANE_METHOD_GAUSS_NEWTON;
    // Per frequency; the count that suits the method, as the runner gives it.
    int iterations = korvaneMeasurementIterations(KORVANE_METHOD_GAUSS_NEWTON);
    std::optional<double> snrDb;  // the data's noise, when known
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
    // A file in the laboratory layout that was not chosen before fills the layout's fields with
    // what it settles, or empties them when it cannot be read (OK then names what is wrong).
    void OnFileChosen();
    // Choosing a method replaces a count that is some method's own (korvaneMeasurementIterations)
    // by the chosen method's, unless the user typed the count.
    void OnMethodChanged();
    // The request that the fields spell, or the message that names the first bad field.
    std::optional<MeasurementRequest> ReadFields(QString* error) const;

    MeasurementRequest m_request;
    FileChooser m_chooseFile;
    QLineEdit m_editPath;
    QPushButton m_btnBrowse;
    QComboBox m_cmbFormat;
    QLineEdit m_editAntennas;
    QLineEdit m_editRadii;
    QComboBox m_cmbCalibration;
    QComboBox m_cmbPolarisation;
    QString m_layoutPath;  // the file whose layout the fields were last filled with
    QLineEdit m_editMesh;
    QLineEdit m_editSide;
    QLineEdit m_editCentre;
    QLineEdit m_editFrequencies;
    QComboBox m_cmbMethod;
    QLineEdit m_editIterations;
    bool m_bIterationsTyped = false;
    QLineEdit m_editSnr;
    QCheckBox m_chkLossy;
};
