#include "gui/imagedlg.h"

#include <QKeyEvent>
#include <algorithm>

#include "gui/dialogs.h"

CImageDlg::CImageDlg(QWidget* parent, int nMesh, const mxArray* input, const mxArray* result)
    : QDialog(parent), m_nMesh(nMesh), m_pInput(input), m_pResult(result) {
    Q_ASSERT_X(nMesh != 0 && input != nullptr && result != nullptr, "gui/imagedlg",
               "CImageDlg: a mesh size and two maps are needed");
    setWindowTitle(QStringLiteral("Image"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(DialogUnitsToPixels(QSize(638, 321), QFont(QStringLiteral("MS Shell Dlg"), 8)));
    OnInitDialog();
}

// Every cell of both views is an interest cell, so every cell is filled with its grey.
void CImageDlg::OnInitDialog() {
    m_viewInput.Create(this);
    m_viewResult.Create(this);
    m_viewInput.SetMeshSize(m_nMesh);
    m_viewResult.SetMeshSize(m_nMesh);
    const double* input = mclGetPr(m_pInput);
    const double* result = mclGetPr(m_pResult);
    for (int x = 0; x < m_nMesh; ++x) {
        for (int y = 0; y < m_nMesh; ++y) {
            const std::size_t k = x + static_cast<std::size_t>(y) * m_nMesh;
            m_viewInput.SetCell(x, y, CellParam{1, input[k]});
            m_viewResult.SetCell(x, y, CellParam{1, result[k]});
        }
    }
}

void CImageDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize();
}

// Two equal squares of side min(W / 2, H), touching, at the top left.
void CImageDlg::OnSize() {
    const int side = std::min(width() / 2, height());
    for (CParamView* view : {&m_viewInput, &m_viewResult}) {
        view->SetLeft(view == &m_viewInput ? 0 : side);
        view->SetTop(0);
        view->SetWidth(side);
        view->SetHeight(side);
        view->update();
    }
}

// Enter ends the dialog as Escape does: it has no buttons.
void CImageDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
