// The result view of a comparison, "Compare": the true map and every method's reconstruction as
// mesh views with axes in wavelengths, four a row when it opens, each under its label and all on
// one grey scale, with that scale under them, growing with the window, with grid lines where cells
// are 8 pixels or wider; then the read-out of the cell under the pointer, the seed of the
// measurement's noise and a table of each method's metrics, as the runner prints them. A context
// menu saves the picture (the runner's methods' picture) and the table (the runner's CSV), and
// switches the maps to viridis colours.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "gui/dialogs.h"
#include "gui/mapreadout.h"
#include "gui/paramview.h"
#include "gui/runhistory.h"
#include "gui/scalebar.h"
#include "map_files/comparison_table.h"
#include "map_files/map_file.h"

// One method's run: its method (KORVANE_METHOD_*), its map (N x N values in the cell order), the
// number of steps it reported, its wall time in seconds and the steps themselves.
struct ComparedRun {
    int method = KORVANE_METHOD_GAUSS_NEWTON;
    std::vector<double> map;
    int iterations = 0;
    double seconds = 0;
    std::vector<KorvaneProgress> steps;
};

// Methods run on one measurement: the mesh, the true map, the wavelength, model and scene that
// they shared, the seed of the measurement's noise and the runs in the order they were made.
struct Comparison {
    int nMesh = 0;
    std::vector<double> truth;
    RunRecord record;
    std::uint64_t seed = 0;
    std::vector<ComparedRun> runs;
};

class CCompareResultDlg : public QDialog {
    Q_OBJECT

  public:
    // The maps on a row when the window opens; a resized window takes as many a row as make
    // them largest.
    static constexpr int kPerRow = 4;

    CCompareResultDlg(QWidget* parent, Comparison comparison);

    // Replaces the file dialog that the save commands ask.
    void SetSaveFileChooser(FileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    // The maps and their scale in these colours.
    void SetColourMap(map_files::ColourMap colours);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    void FillTable();
    void OnSize();
    void UpdateScale();
    int HeightBelowMaps() const;
    int Rows(int columns) const;
    // The number of maps a row and their side that make the maps largest in the window.
    std::pair<int, int> Grid() const;
    map_files::PermittivityMap MapOf(const std::vector<double>& values) const;
    void OnSavePicture();
    void OnSaveTable();

    Comparison m_comparison;
    // Each method's metrics, in the order of the runs.
    std::vector<map_files::MethodRuns> m_metrics;
    // The truth first, then the runs.
    std::deque<CParamView> m_views;
    std::deque<QLabel> m_labels;
    CScaleBar m_scale;
    CMapReadout m_readout;
    QLabel m_lblSeed;
    QTableWidget m_table;
    FileChooser m_chooseSaveFile;
};
