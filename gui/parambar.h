// The parameter panels: the grey middle column of the main dialog with the fields of an
// experiment and the "Mesh" and "Run" buttons. The buttons post their requests to the parent
// window (the main dialog) as queued events; the panel keeps no parsed values.
#pragma once

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <utility>
#include <vector>

#include "gui/customctrlbase.h"
#include "gui/textlabel.h"

// The private requests of the panel: a new mesh of N x N cells, a run, and the end of the run
// that goes on.
constexpr QEvent::Type WM_GUI_MESH = static_cast<QEvent::Type>(2024);
constexpr QEvent::Type WM_GUI_RUN = static_cast<QEvent::Type>(2025);
constexpr QEvent::Type WM_GUI_STOP = static_cast<QEvent::Type>(2026);
// Opening a measurement file and inverting it; the scene of synthetic physical runs.
constexpr QEvent::Type WM_GUI_MEASUREMENT = static_cast<QEvent::Type>(2027);
constexpr QEvent::Type WM_GUI_SCENE = static_cast<QEvent::Type>(2028);
// Comparing methods on one measurement.
constexpr QEvent::Type WM_GUI_COMPARE = static_cast<QEvent::Type>(2029);

// The entries of the "Method" list, in its order: each method's text and its KORVANE_METHOD_*.
const std::vector<std::pair<QString, int>>& MethodChoices();
// The text of a method (KORVANE_METHOD_*) in the "Method" list.
QString MethodName(int method);

// A posted request with its one argument (the mesh size for WM_GUI_MESH, 0 for the others).
class CGuiRequestEvent : public QEvent {
  public:
    CGuiRequestEvent(QEvent::Type type, long lParam) : QEvent(type), m_lParam(lParam) {}
    long GetLParam() const { return m_lParam; }

  private:
    long m_lParam;
};

// Wavelength, mesh size and the two buttons of the forward problem.
class CDirectParamBar : public CCustomCtrlBase {
  public:
    // The largest mesh side the mesh view is allowed to hold: its cells must fit in 1 GiB.
    static int MaxMeshSize();

    bool Create(QWidget* parent) override;
    bool DrawBackground(QPainter& painter) override;

    // While a run goes on every control takes no input, except the "Run" button while the run
    // can be stopped: it then reads "Stop" and posts WM_GUI_STOP instead of WM_GUI_RUN.
    void SetRunning(bool running, bool stoppable);

    // The text of "Wavelength", read by the run controller when it starts a run.
    QString GetWavelengthText() const { return m_editWavelength.text(); }
    // Shows n in "Mesh desity", as the size of a mesh that was not made with the "Mesh" button.
    void SetMeshDensity(int n) { m_editMeshDensity.setText(QString::number(n)); }
    // Gives "Wavelength" the focus with its text selected, for the user to correct it.
    void SelectWavelength() { SelectField(m_editWavelength); }

  protected:
    static void SelectField(QLineEdit& field);
    // Why "Mesh desity" cannot be taken as the mesh's size; none when it can.
    std::optional<QString> MeshSizeRefusal() const;
    virtual bool OnCreate();
    void OnMeshClicked();
    void OnRunClicked();

    CTextLabel m_lblWavelength;
    CTextLabel m_lblMeshDensity;
    QLineEdit m_editWavelength;
    QLineEdit m_editMeshDensity;
    QPushButton m_btnMesh;
    QPushButton m_btnRun;
    bool m_bStoppable = false;
};

// Adds the iteration limit of the inversion and, under the buttons, the choice of its method and
// of the forward model it inverts, then the "Scene…" button (the physical model's scene), the
// "Open measurement…" button and the "Compare…" button (methods side by side).
class CInverseParamBar : public CDirectParamBar {
  public:
    // The text of "Max Iterations", read by the run controller when it starts a run.
    QString GetMaxIterText() const { return m_editMaxIter.text(); }
    // Gives "Max Iterations" the focus with its text selected, for the user to correct it.
    void SelectMaxIter() { SelectField(m_editMaxIter); }
    // The chosen method, KORVANE_METHOD_SEARCH ("Search", the default) or
    // KORVANE_METHOD_GAUSS_NEWTON ("Gauss-Newton").
    int GetMethod() const;
    // The chosen model, KORVANE_MODEL_SPECIFIED ("Specified", the default) or
    // KORVANE_MODEL_PHYSICAL ("Physical").
    int GetModel() const;

  protected:
    bool OnCreate() override;

    CTextLabel m_lblMaxIter;
    QLineEdit m_editMaxIter;
    CTextLabel m_lblMethod;
    QComboBox m_cmbMethod;
    CTextLabel m_lblModel;
    QComboBox m_cmbModel;
    QPushButton m_btnScene;
    QPushButton m_btnMeasurement;
    QPushButton m_btnCompare;
};
