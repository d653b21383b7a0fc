#include "gui/parambar.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gui/dialogs.h"
#include "gui/numbertext.h"
#include "gui/paramview.h"
#include "korvane/korvane.h"

namespace {

constexpr double kMaxCellBytes = 1024.0 * 1024.0 * 1024.0;
constexpr int kControlWidth = 80;
constexpr int kControlHeight = 20;

// Fields of the panel hold plain text: no frame, no tab stop, the toolkit's default font.
void CreateField(QLineEdit& field, QWidget* parent, const QRect& rect, const QString& text) {
    field.setParent(parent);
    field.setFrame(false);
    field.setFocusPolicy(Qt::ClickFocus);
    field.setGeometry(rect);
    field.setText(text);
    field.show();
}

// A button that the Enter key of a field never presses.
void CreateButton(QPushButton& button, QWidget* parent, const QRect& rect, const QString& text) {
    button.setParent(parent);
    button.setAutoDefault(false);
    button.setGeometry(rect);
    button.setText(text);
    button.show();
}

void CreateLabel(CTextLabel& label, QWidget* parent, const QRect& rect, const QString& text) {
    label.Create(parent);
    label.SetBounds(rect);
    label.SetText(text);
}

// A caption and, in the second column, a list of entries each with its value; the first entry
// is chosen.
void CreateChoice(CTextLabel& label, QComboBox& list, QWidget* parent, const QRect& rect,
                  const QString& caption, const std::vector<std::pair<QString, int>>& entries) {
    CreateLabel(label, parent, rect, caption);
    list.setParent(parent);
    for (const auto& [text, value] : entries) {
        list.addItem(text, value);
    }
    list.setFocusPolicy(Qt::ClickFocus);
    list.setGeometry(rect.translated(100, 0).adjusted(0, -2, 40, 2));
    list.show();
}

// A button that posts a request of the given type to the panel's parent.
void CreateRequestButton(QPushButton& button, QWidget* parent, const QRect& rect,
                         const QString& text, QEvent::Type request) {
    CreateButton(button, parent, rect, text);
    QObject::connect(&button, &QPushButton::clicked, parent, [parent, request] {
        QCoreApplication::postEvent(parent->parentWidget(), new CGuiRequestEvent(request, 0));
    });
}

QString MemoryText(double bytes) {
    return QStringLiteral("%1 GiB").arg(bytes / (1024.0 * 1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

int CDirectParamBar::MaxMeshSize() {
    return static_cast<int>(std::sqrt(kMaxCellBytes / sizeof(CellParam)));
}

bool CDirectParamBar::Create(QWidget* parent) {
    return CCustomCtrlBase::Create(parent) && OnCreate();
}

// The controls stand in two columns 100 pixels apart, one row every 40 pixels.
bool CDirectParamBar::OnCreate() {
    const int dx = 100;
    const int dy = 40;
    QRect r(10, 100, kControlWidth, kControlHeight);
    CreateLabel(m_lblWavelength, this, r, QStringLiteral("Wavelength"));
    r.translate(0, dy);
    CreateLabel(m_lblMeshDensity, this, r, QStringLiteral("Mesh desity"));
    r.translate(dx, -dy);
    CreateField(m_editWavelength, this, r, QStringLiteral("0.25"));
    r.translate(0, dy);
    CreateField(m_editMeshDensity, this, r, QStringLiteral("4"));
    const QString sizes =
        QStringLiteral(
            "The mesh's side N, from 1 to %1: N x N cells. A run whose estimated memory "
            "is more than the machine has free is refused before it starts.")
            .arg(MaxMeshSize());
    m_editMeshDensity.setToolTip(sizes);
    m_lblMeshDensity.setToolTip(sizes);
    r.translate(0, 2 * dy);
    CreateButton(m_btnMesh, this, r, QStringLiteral("Mesh"));
    r.translate(0, dy);
    CreateButton(m_btnRun, this, r, QStringLiteral("Run"));
    connect(&m_btnMesh, &QPushButton::clicked, this, &CDirectParamBar::OnMeshClicked);
    connect(&m_btnRun, &QPushButton::clicked, this, &CDirectParamBar::OnRunClicked);
    return true;
}

bool CDirectParamBar::DrawBackground(QPainter& painter) {
    painter.fillRect(rect(), QColor(150, 150, 150));
    return true;
}

void CDirectParamBar::SelectField(QLineEdit& field) {
    field.setFocus(Qt::OtherFocusReason);
    field.selectAll();
}

// The size must be positive, and the mesh view must be able to hold its N x N cells; a size
// refused leaves the field focused and selected.
void CDirectParamBar::OnMeshClicked() {
    const std::optional<QString> refusal = MeshSizeRefusal();
    if (refusal) {
        ShowErrorBox(this, *refusal);
        SelectField(m_editMeshDensity);
        return;
    }
    const long n = textToInteger(m_editMeshDensity.text());
    QCoreApplication::postEvent(parentWidget(), new CGuiRequestEvent(WM_GUI_MESH, n));
}

std::optional<QString> CDirectParamBar::MeshSizeRefusal() const {
    bool overflow = false;
    const long n = textToInteger(m_editMeshDensity.text(), &overflow);
    if (n <= 0) {
        return QStringLiteral("Bad parameter");
    }
    if (overflow) {
        return QStringLiteral("The mesh size %1 is too large; the largest mesh is %2 x %2 cells.")
            .arg(m_editMeshDensity.text().trimmed())
            .arg(MaxMeshSize());
    }
    if (n > MaxMeshSize()) {
        const double bytes = static_cast<double>(n) * static_cast<double>(n) * sizeof(CellParam);
        return QStringLiteral(
                   "A mesh of %1 x %1 cells would need %2 of memory; the largest mesh "
                   "is %3 x %3 cells.")
            .arg(n)
            .arg(MemoryText(bytes))
            .arg(MaxMeshSize());
    }
    return std::nullopt;
}

void CDirectParamBar::OnRunClicked() {
    QCoreApplication::postEvent(parentWidget(),
                                new CGuiRequestEvent(m_bStoppable ? WM_GUI_STOP : WM_GUI_RUN, 0));
}

void CDirectParamBar::SetRunning(bool running, bool stoppable) {
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        control->setEnabled(!running);
    }
    m_bStoppable = running && stoppable;
    m_btnRun.setEnabled(!running || m_bStoppable);
    m_btnRun.setText(m_bStoppable ? QStringLiteral("Stop") : QStringLiteral("Run"));
}

bool CInverseParamBar::OnCreate() {
    const bool created = CDirectParamBar::OnCreate();
    const int y = m_lblMeshDensity.GetTop() + m_lblMeshDensity.GetHeight() + 20;
    const QRect r(10, y, kControlWidth, kControlHeight);
    CreateLabel(m_lblMaxIter, this, r, QStringLiteral("Max Iterations"));
    CreateField(m_editMaxIter, this, r.translated(100, 0), QStringLiteral("2000"));

    // One row under the "Run" button, and the model one row under it; the lists are wider than a
    // field to show their longest entries.
    const QRect method(10, m_btnRun.geometry().bottom() + 1 + 20, kControlWidth, kControlHeight);
    CreateChoice(m_lblMethod, m_cmbMethod, this, method, QStringLiteral("Method"), MethodChoices());
    CreateChoice(m_lblModel, m_cmbModel, this, method.translated(0, 40), QStringLiteral("Model"),
                 {{QStringLiteral("Specified"), KORVANE_MODEL_SPECIFIED},
                  {QStringLiteral("Physical"), KORVANE_MODEL_PHYSICAL}});
    // Three rows under the model, in the second column, wide enough for their texts.
    const QRect button = method.translated(100, 80).adjusted(0, 0, 60, 0);
    CreateRequestButton(m_btnScene, this, button, QStringLiteral("Scene\u2026"), WM_GUI_SCENE);
    CreateRequestButton(m_btnMeasurement, this, button.translated(0, 40),
                        QStringLiteral("Open measurement\u2026"), WM_GUI_MEASUREMENT);
    CreateRequestButton(m_btnCompare, this, button.translated(0, 80),
                        QStringLiteral("Compare\u2026"), WM_GUI_COMPARE);
    return created;
}

const std::vector<std::pair<QString, int>>& MethodChoices() {
    static const std::vector<std::pair<QString, int>> choices = {
        {QStringLiteral("Search"), KORVANE_METHOD_SEARCH},
        {QStringLiteral("Gauss-Newton"), KORVANE_METHOD_GAUSS_NEWTON},
        {QStringLiteral("DBIM"), KORVANE_METHOD_DBIM},
        {QStringLiteral("Born"), KORVANE_METHOD_BORN},
        {QStringLiteral("BIM"), KORVANE_METHOD_BIM},
        {QStringLiteral("CSI"), KORVANE_METHOD_CSI},
        {QStringLiteral("MR-CSI"), KORVANE_METHOD_MR_CSI},
        {QStringLiteral("SOM"), KORVANE_METHOD_SOM}};
    return choices;
}

QString MethodName(int method) {
    const auto& choices = MethodChoices();
    const auto found = std::find_if(choices.begin(), choices.end(), [method](const auto& choice) {
        return choice.second == method;
    });
    return found != choices.end() ? found->first : QString::number(method);
}

int CInverseParamBar::GetMethod() const {
    return m_cmbMethod.currentData().toInt();
}

int CInverseParamBar::GetModel() const {
    return m_cmbModel.currentData().toInt();
}
