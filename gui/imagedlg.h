// The result view "Image": the input map of a run (left) and the solver's map (right) as two
// mesh views, equal squares side by side at the top left, each in its own grey scale.
#pragma once

#include <QDialog>

#include "gui/paramview.h"
#include "korvane/korvane.h"

class CImageDlg : public QDialog {
    Q_OBJECT

  public:
    // Both maps hold N x N values, cell (x, y) at x + y N; they are read here and not kept.
    CImageDlg(QWidget* parent, int nMesh, const mxArray* input, const mxArray* result);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void OnInitDialog();
    void OnSize();

    CParamView m_viewInput;
    CParamView m_viewResult;
    int m_nMesh;
    const mxArray* m_pInput;
    const mxArray* m_pResult;
};
