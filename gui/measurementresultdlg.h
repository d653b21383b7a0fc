// The result view of a measurement's inversion, "Measurement": the reconstruction (eps') as a mesh
// view with axes in metres over its grey scale and the read-out of the cell under the pointer on
// the left; on the right the transmitter and the frequency to look at,
// the layout read from a file in the laboratory layout and its calibration, the run's method,
// iterations and data misfit per frequency, and the plot of the measured field
// against the field that the reconstruction models at the same receivers. A context menu saves the
// picture of the reconstruction (as the runner's --image draws it, with the loss under it when it
// was reconstructed) and its maps, and switches the map to viridis colours.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QSpinBox>
#include <complex>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/fieldplot.h"
#include "gui/mapframe.h"
#include "gui/mapreadout.h"
#include "gui/paramview.h"
#include "gui/scalebar.h"
#include "korvane/korvane.h"
#include "map_files/measurement_file.h"

// What an inversion of a measurement gave: the file as read, the frequencies used (Hz, rising),
// the maps (N x N in the cell order) and, value by value of the file, the field that was inverted
// and the reconstruction's (NaN at a frequency that was not used).
struct MeasurementOutcome {
    map_files::MeasurementFile file;
    std::vector<double> frequencies;
    int nMesh = 0;
    std::vector<double> eps, sigma;
    std::vector<double> misfits;      // per frequency used
    std::vector<double> noiseLevels;  // per frequency used, estimated from the data; NaN: none
    // Per frequency used, the calibration factor fitted to the map; 1 where none was.
    std::vector<std::complex<double>> factors;
    std::vector<std::complex<double>> measured, modelled;
    int iterations = 0;
    bool stopped = false;
    bool lossy = false;
    int method = KORVANE_METHOD_GAUSS_NEWTON;
    // "layout: ..." as the reader gives it for a file in the laboratory layout; empty for others.
    std::string layout;
    // The domain that the maps cover, in metres.
    MapFrame frame{0.15, 0, 0, QStringLiteral("m")};
};

class CMeasurementResultDlg : public QDialog {
    Q_OBJECT

  public:
    // The field plot is never lower than this while the summary over it has more to show.
    static constexpr int kPlotMinHeight = 240;

    CMeasurementResultDlg(QWidget* parent, MeasurementOutcome outcome);

    // Shows transmitter t (from 1) at the frequency of index f among those used.
    void ShowField(int transmitter, int frequency);

    // Replaces the file dialog that the save commands ask.
    void SetSaveFileChooser(FileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    // The map and its scale in these colours.
    void SetColourMap(map_files::ColourMap colours);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    void OnChoiceChanged();
    QString SummaryText() const;
    void OnSavePicture();
    void OnSaveMaps();

    MeasurementOutcome m_outcome;
    CParamView m_viewResult;
    CScaleBar m_scale;
    CMapReadout m_readout;
    QLabel m_lblTransmitter;
    QSpinBox m_spinTransmitter;
    QLabel m_lblFrequency;
    QComboBox m_cmbFrequency;
    QLabel m_lblLayout;
    QLabel m_lblSummary;
    CFieldPlot m_plot;
    FileChooser m_chooseSaveFile;
};
