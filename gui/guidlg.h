// The main dialog: the wizard bar with the user guide, the parameter panel and the mesh view side
// by side. It starts and stops the solver library, sizes the mesh on the panel's request, runs
// the inversion on the panel's "Run" request (the run controller) and several methods side by
// side on its "Compare…" request.
#pragma once

#include <QDialog>
#include <QIcon>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/compareresultdlg.h"
#include "gui/mapundo.h"
#include "gui/mapreadout.h"
#include "gui/measurementdlg.h"
#include "gui/measurementresultdlg.h"
#include "gui/parambar.h"
#include "gui/paramview.h"
#include "gui/runhistory.h"
#include "gui/scalebar.h"
#include "gui/wizardbar.h"
#include "korvane/korvane.h"

// Frees a numeric array of the solver library.
struct ArrayDeleter {
    void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// The solver call of a run, made on the worker thread: the six inputs in the order of mlfOvrin
// (nMesh, waveLength, matPermittivity, nIter, nMesurement, matTmpRet) and the run's settings
// (its method and the observer of its steps), as korvaneInvert takes them; returns the result
// map, which the caller owns. Errors are thrown.
using SolverCall =
    std::function<mxArray*(mxArray* const inputs[6], const KorvaneRunSettings& settings)>;

// The solver library's inversion (korvaneInvert) as a SolverCall.
mxArray* LibrarySolverCall(mxArray* const inputs[6], const KorvaneRunSettings& settings);

// Asks the running solver call to end early with its best map so far; made on the UI thread.
using StopCall = std::function<void()>;

// Reads the whole 8-byte values at the head of the progress file into best, at most best.size()
// of them, and returns how many it read; nothing when the file is missing, not a regular file or
// unreadable. Values that are not finite are skipped and leave their element of best as it was.
std::optional<std::size_t> ReadProgressFile(const std::string& path, std::span<double> best);

class CGuiDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kPollInterval{1700};

    // solver: what a run calls on its worker; pollInterval: how often the running dialog reads
    // the progress file; requestStop: what the "Stop" button calls while the solver runs.
    explicit CGuiDlg(SolverCall solver, std::chrono::milliseconds pollInterval = kPollInterval,
                     StopCall requestStop = korvaneRequestStop);
    ~CGuiDlg() override;

    // True from the moment a run has passed its checks until its result view has closed.
    bool IsRunning() const { return m_bRunning; }

    // Opens a map file as the mesh (see CParamView::OpenMap); false when it was refused.
    bool OpenMap(const QString& path);

    // Replaces the file dialog that "Open measurement…" asks for its file.
    void SetMeasurementFileChooser(FileChooser chooser) {
        m_chooseMeasurementFile = std::move(chooser);
    }
    // The settings that "Open measurement…" shows next, those of the last accepted one.
    const MeasurementRequest& GetMeasurementRequest() const { return m_measurementRequest; }
    // The scene of the next physical run, as "Scene…" last set it.
    const SceneSettings& GetScene() const { return m_scene; }
    // The methods that "Compare…" shows checked, those of its last accepted OK.
    const std::vector<int>& GetCompareMethods() const { return m_compareMethods; }

  public slots:
    // The Enter key does not end the dialog.
    void accept() override {}
    // Every way of closing the dialog ends here; refused while a run is active.
    void done(int result) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct SolverOutcome {
        ArrayPtr result;
        std::exception_ptr error;
    };
    // The six inputs of a solver call, in the order of mlfOvrin.
    struct SolverInputs {
        ArrayPtr nMesh, waveLength, matPermittivity, nIter, nMesurement, matTmpRet;
    };
    // What the panel sets for a run: its iteration limit and its wavelength.
    struct PanelValues {
        int nIter;
        double waveLength;
    };

    void OnInitDialog();
    static void OnStepActivated(CWizardStep* step, void* data);
    void OnSize();
    void OnMesh(long n);
    std::optional<PanelValues> ReadPanelValues();
    bool CheckInterestCells();
    bool CheckMemory(double bytes);
    void OnRun();
    void OnStop();
    void OnCompare();
    void RunComparison(int n, const PanelValues& values, const std::vector<int>& methods);
    ComparedRun RunCompared(mxArray* const inputs[6], int n, const RunRecord& record,
                            std::uint64_t seed, const std::function<void(int)>& onSteps);
    void OnScene();
    void OnOpenMeasurement();
    // layout: the line that gives the layout of a file in the laboratory layout; empty for others.
    void RunMeasurement(const MeasurementRequest& request, map_files::MeasurementFile file,
                        const std::string& layout);
    void RunOnWorker(const std::function<void()>& work, const std::function<void()>& onTick);
    SolverInputs MakeSolverInputs(int n, int nIter, const RunRecord& record);
    void Run(int n, int nIter, RunRecord record);
    SolverOutcome WaitForSolver(mxArray* const inputs[6], const KorvaneRunSettings& settings,
                                mxArray* matTmpRet, int n);
    void PollProgress(mxArray* matTmpRet, int n);
    // The result view; the reconstruction when the user chose "Use as map" there.
    std::optional<map_files::PermittivityMap> ShowResult(int n, const mxArray* matPermittivity,
                                                         const mxArray* result,
                                                         const RunRecord& record);
    void SetRunning(bool running);
    void StopLibrary();
    MapFrame MeshFrame() const;

    QIcon m_hIcon;
    CWizardBar m_wizardBar;
    CParamView m_paramView;
    CInverseParamBar m_paramBar;
    CMapUndo m_mapUndo;
    // In the mesh view's margins: the read-out over the square, the scale under it.
    CMapReadout m_readout;
    CScaleBar m_meshScale;
    SolverCall m_solver;
    std::chrono::milliseconds m_pollInterval;
    StopCall m_requestStop;
    bool m_bLibraryStarted = false;
    bool m_bRunning = false;
    // True while the worker is inside the solver call; cleared by the worker as it leaves it.
    std::atomic<bool> m_bSolverActive{false};
    bool m_bStopRequested = false;
    SceneSettings m_scene;
    MeasurementRequest m_measurementRequest;
    FileChooser m_chooseMeasurementFile;
    std::vector<int> m_compareMethods;
};
