// The result view "Image": the input map of a run (left) and the solver's map (right) as two
// mesh views, equal squares side by side at the top left, each in its own grey scale or both in
// one ("One scale for both"). Under each square its grey scale; under them a line of quality
// metrics, a line of the object's position and shape errors, the read-out of the cell under the
// pointer and the convergence curve of the run. A context menu saves the picture and the maps,
// switches both maps to viridis colours, and closes the view with the reconstruction chosen as the
// next object ("Use as map").
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>

#include "gui/convergenceplot.h"
#include "gui/dialogs.h"
#include "gui/mapreadout.h"
#include "gui/paramview.h"
#include "gui/runhistory.h"
#include "gui/scalebar.h"
#include "korvane/korvane.h"
#include "map_files/map_file.h"

class CImageDlg : public QDialog {
    Q_OBJECT

  public:
    // The convergence curve is never lower than this: its titles, legend and ticks take about 110
    // pixels, and the curve keeps the rest.
    static constexpr int kPlotMinHeight = 240;

    // Both maps hold N x N values, cell (x, y) at x + y N; they are read here and while the
    // dialog is open, and not kept. record: the run's wavelength, method, model and steps.
    CImageDlg(QWidget* parent, int nMesh, const mxArray* input, const mxArray* result,
              RunRecord record = {});

    // Replaces the file dialog that the save commands ask.
    void SetSaveFileChooser(FileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    // The height under the squares: the scales, the two lines of metrics and the lowest curve. The
    // squares have side min(W / 2, H - HeightBelowSquares()).
    int HeightBelowSquares() const;

    // Both maps and their scales in these colours.
    void SetColourMap(map_files::ColourMap colours);

    // Whether the view was closed by "Use as map".
    bool IsResultChosenAsMap() const { return m_bResultChosenAsMap; }
    // The solver's map, as the runner writes it.
    map_files::PermittivityMap ResultMap() const { return MapOf(m_pResult); }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    void OnSize();
    QString QualityText() const;
    QString ObjectText() const;
    map_files::PermittivityMap MapOf(const mxArray* values) const;
    void OnSavePicture();
    void OnSaveMaps();
    void OnUseAsMap();
    void UpdateScales();
    int RowHeight() const;

    CParamView m_viewInput;
    CParamView m_viewResult;
    int m_nMesh;
    const mxArray* m_pInput;
    const mxArray* m_pResult;
    RunRecord m_record;
    CScaleBar m_scaleInput;
    CScaleBar m_scaleResult;
    QCheckBox m_chkSharedScale;
    QLabel m_lblQuality;
    QLabel m_lblObject;
    CMapReadout m_readout;
    CConvergencePlot m_plot;
    FileChooser m_chooseSaveFile;
    bool m_bResultChosenAsMap = false;
};
