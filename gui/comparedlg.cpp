#include "gui/comparedlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/dialogs.h"
#include "gui/parambar.h"
#include "korvane/korvane.h"

CCompareDlg::CCompareDlg(QWidget* parent, const std::vector<int>& checked)
    : QDialog(parent), m_methods(checked) {
    setWindowTitle(QStringLiteral("Compare"));
    auto* column = new QVBoxLayout(this);  // owned by the dialog, as are the widgets it lays out
    auto* text = new QLabel(
        QStringLiteral("Every method inverts the same measurement of the physical model, with the "
                       "scene that \"Scene\u2026\" sets, the mesh, the wavelength and the "
                       "\"Max Iterations\" of the panel, and the same noise."),
        this);
    text->setWordWrap(true);
    column->addWidget(text);
    for (const auto& [name, method] : MethodChoices()) {
        if (method == KORVANE_METHOD_SEARCH) {
            continue;  // the search inverts the specified model only
        }
        auto* box = new QCheckBox(name, this);
        box->setChecked(std::find(checked.begin(), checked.end(), method) != checked.end());
        column->addWidget(box);
        m_boxes.emplace_back(box, method);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCompareDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCompareDlg::reject);
}

std::vector<int> CCompareDlg::CheckedMethods() const {
    std::vector<int> methods;
    for (const auto& [box, method] : m_boxes) {
        if (box->isChecked()) {
            methods.push_back(method);
        }
    }
    return methods;
}

void CCompareDlg::accept() {
    std::vector<int> methods = CheckedMethods();
    if (methods.empty()) {
        ShowErrorBox(this, QStringLiteral("Check at least one method to compare."));
        return;
    }
    m_methods = std::move(methods);
    QDialog::accept();
}
