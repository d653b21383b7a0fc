// The result view "Image": the input map of a run (left) and the solver's map (right) as two
// mesh views, equal squares side by side at the top left, each in its own grey scale. Under them,
// where the client area leaves room, one line of quality metrics; a context menu saves the
// picture and the maps.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>

#include "gui/paramview.h"
#include "invert/map_file.h"
#include "korvane/korvane.h"

// The scene of every run of the workbench, which the quality metrics build again: the wavelength
// and the receivers per incidence.
constexpr double kRunWaveLength = 0.25;
constexpr int kRunMeasurements = 25;

class CImageDlg : public QDialog {
    Q_OBJECT

  public:
    // Asks for the path of a file to write, given the dialog, a caption and a file filter; an
    // empty path cancels.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

    // Both maps hold N x N values, cell (x, y) at x + y N; they are read here and while the
    // dialog is open, and not kept.
    CImageDlg(QWidget* parent, int nMesh, const mxArray* input, const mxArray* result);

    // Replaces the file dialog that the save commands ask.
    void SetSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    void OnSize();
    QString QualityText() const;
    invert::PermittivityMap MapOf(const mxArray* values) const;
    void OnSavePicture();
    void OnSaveMaps();

    CParamView m_viewInput;
    CParamView m_viewResult;
    int m_nMesh;
    const mxArray* m_pInput;
    const mxArray* m_pResult;
    QLabel m_lblQuality;
    SaveFileChooser m_chooseSaveFile;
};
