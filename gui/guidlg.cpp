#include "gui/guidlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "gui/comparedlg.h"
#include "gui/convergenceplot.h"
#include "gui/dialogs.h"
#include "gui/imagedlg.h"
#include "gui/numbertext.h"
#include "gui/scenedlg.h"
#include "map_files/fresnel_file.h"
#include "map_files/input_error.h"

namespace {

const QString kStepText = QStringLiteral(
    "Korvane\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nUser Guide:\n(1)  Input the mesh scale;\n(2)  "
    "Mesh;\n(3)  Assign medium \n       parameters to some \n       interest cells;\n(4)  Run "
    "the program for\n       inversion.");

// The application icon: a mesh on black with a green frame and a grey-level object, as the
// mesh view shows it.
QPixmap IconImage(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int cells = 4;
    const qreal margin = size / 8.0;
    const qreal cell = (size - 2 * margin) / cells;
    const int greys[cells][cells] = {{0, 0, 0, 0}, {0, 255, 170, 0}, {0, 170, 85, 0}, {0, 0, 0, 0}};
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const int g = greys[y][x];
            if (g > 0) {
                painter.fillRect(QRectF(margin + x * cell, margin + y * cell, cell, cell),
                                 QColor(g, g, g));
            }
        }
    }
    painter.setPen(QPen(QColor(200, 200, 200), size >= 32 ? 1.0 : 0.5));
    for (int i = 0; i <= cells; ++i) {
        const qreal p = margin + i * cell;
        painter.drawLine(QPointF(margin, p), QPointF(size - margin, p));
        painter.drawLine(QPointF(p, margin), QPointF(p, size - margin));
    }
    painter.setPen(QPen(QColor(0, 150, 0), size / 16.0));
    painter.drawRect(QRectF(0, 0, size, size));
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addPixmap(IconImage(size));
    }
    return icon;
}

// A 64-bit count of cells, so that no mesh size can overflow it.
std::size_t CellCount(int n) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// Rows of the map, y = 0 ... N-1, each holding x = 0 ... N-1 at x + y N.
void PrintMap(const double* values, int n, const char* valueFormat, const char* rowEnd) {
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            std::printf(valueFormat, values[x + static_cast<std::size_t>(y) * n]);
        }
        std::fputs(rowEnd, stdout);
    }
    std::fflush(stdout);
}

// Raises korvane::Error unless the solver returned a map of the mesh's cells.
void CheckResultMap(const mxArray* result, int n) {
    const std::size_t cells = CellCount(n);
    if (result == nullptr || mxGetM(result) * mxGetN(result) < cells) {
        throw korvane::Error("the solver returned no map of " + std::to_string(cells) + " cells");
    }
}

// The seed of a comparison's noise, a fresh one each time.
std::uint64_t FreshSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Whether the solver library can make a run's scene at this wavelength.
bool IsUsableWaveLength(double waveLength) {
    try {
        korvane::checkWaveLength(waveLength);
        return true;
    } catch (const korvane::Error&) {
        return false;
    }
}

QString FailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("The inversion ran out of memory.");
    } catch (const std::exception& e) {
        return QStringLiteral("The inversion failed: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("The inversion failed for an unknown reason.");
    }
}

// The last iteration that a measurement's run reported, and where its frequency's iterations
// began; written on the solver's thread, read on the UI thread.
class MeasurementProgress {
  public:
    static void Observer(const KorvaneMeasurementProgress* progress, void* user) {
        static_cast<MeasurementProgress*>(user)->Append(*progress);
    }

    void Append(const KorvaneMeasurementProgress& progress) {
        const std::lock_guard lock(m_mutex);
        if (progress.frequency != m_last.frequency || m_last.step.step == 0) {
            m_firstStep = progress.step.step;
        }
        m_last = progress;
    }

    // The frequency (from 0), the iteration within it (from 1; 0 before the first), the misfit
    // of the last report and the side of the mesh it was made on (0 before the first).
    std::tuple<int, int, double, int> Last() const {
        const std::lock_guard lock(m_mutex);
        const int iteration = m_last.step.step == 0 ? 0 : m_last.step.step - m_firstStep + 1;
        return {m_last.frequency, iteration, m_last.step.misfit, m_last.nMesh};
    }

  private:
    mutable std::mutex m_mutex;
    KorvaneMeasurementProgress m_last{0, {0, 0, 0, 0, 0}, 0};
    int m_firstStep = 1;
};

// A file's measurement as read, with the line that gives its layout when the file is in the
// laboratory layout.
struct ReadFile {
    map_files::MeasurementFile file;
    std::string layout;
};

// The file's measurement, or the Error box with the reader's message; a file that fits neither of
// the laboratory's layouts is told which of the dialog's fields to fill.
std::optional<ReadFile> ReadMeasurement(QWidget* owner, const MeasurementRequest& request) {
    const std::string path = request.path.toStdString();
    try {
        if (!request.fresnel) {
            map_files::MeasurementFile file = map_files::readMeasurementFile(path);
            file.polarisation = request.polarisation;
            return ReadFile{std::move(file), {}};
        }
        map_files::FresnelFile file = map_files::readFresnelFile(path, request.layout);
        file.measurement.calibration = request.calibration;
        file.measurement.polarisation = request.polarisation;
        const std::string layout = map_files::layoutLine(file);
        return ReadFile{std::move(file.measurement), layout};
    } catch (const map_files::FresnelLayoutUnknown& e) {
        const QString antennas = QStringLiteral("\"Fresnel transmitters, receivers\"");
        const QString radii = QStringLiteral("\"Fresnel radii\"");
        const bool needsRadii = e.needsTxRadius || e.needsRxRadius;
        ShowErrorBox(owner, QStringLiteral("%1; give its layout in %2")
                                .arg(QString::fromStdString(e.what()),
                                     e.needsReceivers && needsRadii
                                         ? antennas + QStringLiteral(" and ") + radii
                                     : e.needsReceivers ? antennas
                                                        : radii));
    } catch (const map_files::InputError& e) {
        ShowErrorBox(owner, QString::fromStdString(e.what()));
    } catch (const std::bad_alloc&) {
        ShowErrorBox(owner, QStringLiteral("%1: too large to read").arg(request.path));
    }
    return std::nullopt;
}

std::vector<double> RowOf(const mxArray* array) {
    const double* values = mclGetPr(array);
    return {values, values + mxGetM(array) * mxGetN(array)};
}

std::vector<std::complex<double>> ComplexOf(const mxArray* array) {
    const double* re = mclGetPr(array);
    const double* im = mclGetPi(array);
    std::vector<std::complex<double>> values;
    for (std::size_t k = 0; k < mxGetM(array) * mxGetN(array); ++k) {
        values.emplace_back(re[k], im != nullptr ? im[k] : 0.0);
    }
    return values;
}

// The library's result as the result view takes it: the frequencies used are those whose values
// came back.
MeasurementOutcome OutcomeOf(map_files::MeasurementFile file, int nMesh,
                             const KorvaneMeasurementResult& result) {
    const ArrayPtr eps(result.eps), sigma(result.sigma), misfits(result.misfits),
        measured(result.measured), modelled(result.modelled), noise(result.noiseLevels),
        factors(result.factors);
    MeasurementOutcome outcome;
    outcome.nMesh = nMesh;
    outcome.eps = RowOf(eps.get());
    outcome.sigma = RowOf(sigma.get());
    outcome.misfits = RowOf(misfits.get());
    outcome.noiseLevels = RowOf(noise.get());
    outcome.factors = ComplexOf(factors.get());
    outcome.measured = ComplexOf(measured.get());
    outcome.modelled = ComplexOf(modelled.get());
    outcome.iterations = result.iterations;
    outcome.stopped = result.stopped != 0;
    std::vector<bool> used(file.frequencies.size(), false);
    for (std::size_t k = 0; k < file.values.size(); ++k) {
        if (std::isfinite(outcome.measured[k].real())) {
            used[static_cast<std::size_t>(file.values[k].frequency)] = true;
        }
    }
    for (std::size_t f = 0; f < used.size(); ++f) {
        if (used[f]) {
            outcome.frequencies.push_back(file.frequencies[f]);
        }
    }
    outcome.file = std::move(file);
    return outcome;
}

}  // namespace

mxArray* LibrarySolverCall(mxArray* const inputs[6], const KorvaneRunSettings& settings) {
    return korvaneInvert(inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5],
                         &settings);
}

std::optional<std::size_t> ReadProgressFile(const std::string& path, std::span<double> best) {
    // No link is followed and only a regular file is read; O_NONBLOCK keeps a planted pipe from
    // blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<double> values(best.size());
    const std::size_t capacity = values.size() * sizeof(double);
    auto* bytes = reinterpret_cast<char*>(values.data());
    std::size_t got = 0;
    while (got < capacity) {
        const ssize_t r = ::read(fd, bytes + got, capacity - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    const std::size_t count = got / sizeof(double);
    for (std::size_t k = 0; k < count; ++k) {
        if (std::isfinite(values[k])) {
            best[k] = values[k];
        }
    }
    return count;
}

CGuiDlg::CGuiDlg(SolverCall solver, std::chrono::milliseconds pollInterval, StopCall requestStop)
    : m_hIcon(ApplicationIcon()),
      m_mapUndo(m_paramView),
      m_solver(std::move(solver)),
      m_pollInterval(pollInterval),
      m_requestStop(std::move(requestStop)),
      m_chooseMeasurementFile(&ChooseFileToOpen) {
    setWindowTitle(QStringLiteral("Korvane"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(DialogUnitsToPixels(QSize(784, 455), QFont(QStringLiteral("Arial"), 9)));
    OnInitDialog();
}

CGuiDlg::~CGuiDlg() {
    StopLibrary();
}

void CGuiDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    const bool barCreated = m_wizardBar.Create(this);
    Q_ASSERT_X(barCreated, "gui/guidlg", "the wizard bar cannot be created");
    m_wizardBar.SetWidth(300);

    auto step = std::make_unique<CWizardStep>();
    step->SetText(kStepText);
    step->SetActivateCallback(&CGuiDlg::OnStepActivated);
    step->SetActivateData(this);
    step->SetPage(&m_paramBar);
    if (m_wizardBar.AddStep(step.get())) {
        step.release();  // the bar owns it now
    }

    const bool viewCreated = m_paramView.Create(this);
    Q_ASSERT_X(viewCreated, "gui/guidlg", "the mesh view cannot be created");
    m_paramView.EnableEditing();
    connect(&m_paramView, &CParamView::MeshOpened, this,
            [this](int n) { m_paramBar.SetMeshDensity(n); });
    // The mesh's menu offers undo and redo first; their shortcuts work anywhere in the window.
    m_paramView.addAction(m_mapUndo.UndoAction());
    m_paramView.addAction(m_mapUndo.RedoAction());
    connect(&m_mapUndo, &CMapUndo::MeshResized, this,
            [this](int n) { m_paramBar.SetMeshDensity(n); });
    m_meshScale.AttachUnder(m_paramView);
    m_readout.PlaceInMarginOf(m_paramView);
    m_readout.Follow(m_paramView, [this] { return MeshFrame(); });
    Q_UNUSED(barCreated);
    Q_UNUSED(viewCreated);

    korvaneInitialize();
    m_bLibraryStarted = true;
}

// Creates and places the parameter panel when the step becomes active.
void CGuiDlg::OnStepActivated(CWizardStep* step, void* data) {
    Q_ASSERT_X(step != nullptr && data != nullptr, "gui/guidlg", "OnStepActivated: null argument");
    auto* dlg = static_cast<CGuiDlg*>(data);
    if (step->GetPage() == nullptr || !step->IsActive()) {
        return;
    }
    dlg->m_paramBar.Create(dlg);
    dlg->m_paramBar.SetLeft(dlg->m_wizardBar.GetWidth());
    dlg->m_paramBar.SetTop(0);
    dlg->m_paramBar.SetWidth(dlg->m_wizardBar.GetWidth());
    dlg->m_paramBar.SetHeight(dlg->height());
}

void CGuiDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize();
}

// Wizard bar 300 pixels, panel 300 pixels, the mesh view takes the rest.
void CGuiDlg::OnSize() {
    const int barWidth = m_wizardBar.GetWidth();
    m_wizardBar.DockLeft();
    m_paramBar.SetLeft(barWidth);
    m_paramBar.SetTop(0);
    m_paramBar.SetWidth(barWidth);
    m_paramBar.SetHeight(height());
    m_paramView.SetWidth(width() - 2 * barWidth);
    m_paramView.DockRight();
}

void CGuiDlg::customEvent(QEvent* event) {
    if (event->type() == WM_GUI_STOP) {
        OnStop();
        return;
    }
    if (event->type() != WM_GUI_MESH && event->type() != WM_GUI_RUN &&
        event->type() != WM_GUI_MEASUREMENT && event->type() != WM_GUI_SCENE &&
        event->type() != WM_GUI_COMPARE) {
        QDialog::customEvent(event);
        return;
    }
    // A request that was posted before the run disabled the panel is dropped.
    if (m_bRunning) {
        return;
    }
    if (event->type() == WM_GUI_MESH) {
        OnMesh(static_cast<CGuiRequestEvent*>(event)->GetLParam());
    } else if (event->type() == WM_GUI_MEASUREMENT) {
        OnOpenMeasurement();
    } else if (event->type() == WM_GUI_SCENE) {
        OnScene();
    } else if (event->type() == WM_GUI_COMPARE) {
        OnCompare();
    } else {
        OnRun();
    }
}

// A new mesh discards the map that the user drew or opened only once the user agrees.
void CGuiDlg::OnMesh(long n) {
    if (m_paramView.HoldsDrawnMap() &&
        !AskYesNo(this, QStringLiteral("Mesh"),
                  QStringLiteral("The mesh holds a drawn map. Discard it for a new mesh?"))) {
        return;
    }
    m_paramView.SetMeshSize(static_cast<int>(n));
    m_mapUndo.Record(QStringLiteral("Mesh"));
}

void CGuiDlg::OnScene() {
    CSceneDlg dlg(this, m_scene);
    if (dlg.exec() == QDialog::Accepted) {
        m_scene = dlg.GetScene();
    }
}

bool CGuiDlg::OpenMap(const QString& path) {
    return m_paramView.OpenMap(path);
}

void CGuiDlg::closeEvent(QCloseEvent* event) {
    if (m_bRunning) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CGuiDlg::done(int result) {
    if (m_bRunning) {
        return;
    }
    StopLibrary();
    QDialog::done(result);
}

void CGuiDlg::StopLibrary() {
    if (m_bLibraryStarted) {
        korvaneTerminate();
        m_bLibraryStarted = false;
    }
}

// While a run is active the panel and the mesh view take no input and the dialog cannot be
// closed; it still paints and moves. Only the panel's "Stop" button works, until the solver
// has returned.
void CGuiDlg::SetRunning(bool running) {
    m_bRunning = running;
    m_paramBar.SetRunning(running, running);
    m_paramView.setEnabled(!running);
}

// Asks the solver once to end the run. A request that arrives when the solver call is not
// running is dropped: the library would keep it for the next run.
void CGuiDlg::OnStop() {
    if (!m_bSolverActive.load() || m_bStopRequested) {
        return;
    }
    m_bStopRequested = true;
    m_requestStop();
}

// The domain of the panel's model in wavelengths: one for the specified model, the scene's side
// for the physical one.
MapFrame CGuiDlg::MeshFrame() const {
    RunRecord record;
    record.waveLength = textToDouble(m_paramBar.GetWavelengthText());
    record.model = m_paramBar.GetModel();
    record.scene = m_scene;
    return MapFrame{SideInWavelengths(record)};
}

// The panel's iteration limit and wavelength; none, after the "Error" box, when either is bad,
// that field then focused with its text selected.
std::optional<CGuiDlg::PanelValues> CGuiDlg::ReadPanelValues() {
    const long nIter = textToInteger(m_paramBar.GetMaxIterText());
    if (nIter <= 0 || nIter > INT_MAX) {
        ShowErrorBox(this, QStringLiteral("Bad parameter."));
        m_paramBar.SelectMaxIter();
        return std::nullopt;
    }
    const double waveLength = textToDouble(m_paramBar.GetWavelengthText());
    if (!IsUsableWaveLength(waveLength)) {
        ShowErrorBox(this, QStringLiteral("Bad parameter."));
        m_paramBar.SelectWavelength();
        return std::nullopt;
    }
    return PanelValues{static_cast<int>(nIter), waveLength};
}

// Whether the machine has the bytes free that a run needs; the "Error" box giving both when not.
bool CGuiDlg::CheckMemory(double bytes) {
    try {
        korvane::checkRunMemory(bytes);
        return true;
    } catch (const korvane::Error& e) {
        QString text = QString::fromStdString(e.what());
        text[0] = text[0].toUpper();
        ShowErrorBox(this, text + QLatin1Char('.'));
        return false;
    }
}

// Whether the user has given the mesh an object; the "Error" box when not.
bool CGuiDlg::CheckInterestCells() {
    if (m_paramView.GetEditCount() > 0) {
        return true;
    }
    ShowErrorBox(this, QStringLiteral("Please assign medium parameters to some interest cells."));
    return false;
}

void CGuiDlg::OnRun() {
    const int n = m_paramView.GetMeshSize();
    const std::optional<PanelValues> values = ReadPanelValues();
    if (!values) {
        return;
    }
    // The search knows only the specified model, and the contrast methods only the physical one;
    // the library refuses the other combinations.
    const int method = m_paramBar.GetMethod();
    const int model = m_paramBar.GetModel();
    if (model == KORVANE_MODEL_PHYSICAL && method == KORVANE_METHOD_SEARCH) {
        ShowErrorBox(this, QStringLiteral("The physical model is not inverted by the search: "
                                          "choose \"Gauss-Newton\" or another \"Method\"."));
        return;
    }
    if (model == KORVANE_MODEL_SPECIFIED && method >= KORVANE_METHOD_BORN) {
        ShowErrorBox(this, QStringLiteral("Born, BIM, CSI, MR-CSI and SOM invert the physical "
                                          "model only: choose \"Physical\" as the \"Model\"."));
        return;
    }
    if (!CheckInterestCells()) {
        return;
    }
    const RunRecord record{values->waveLength, method, model, {}, m_scene};
    if (!CheckMemory(korvane::estimateRunMemory(n, RunReceivers(record), RunSettingsOf(record)))) {
        return;
    }
    SetRunning(true);
    try {
        Run(n, values->nIter, record);
    } catch (...) {
        ShowErrorBox(this, FailureText(std::current_exception()));
    }
    SetRunning(false);
}

// The run's inputs, the map being the mesh view's cells, and a current-best buffer of zeros.
CGuiDlg::SolverInputs CGuiDlg::MakeSolverInputs(int n, int nIter, const RunRecord& record) {
    SolverInputs in{ArrayPtr(mlfScalar(n)),
                    ArrayPtr(mlfScalar(record.waveLength)),
                    ArrayPtr(mclCreateDoubleMatrix(n, n, mxREAL)),
                    ArrayPtr(mlfScalar(nIter)),
                    ArrayPtr(mlfScalar(RunReceivers(record))),
                    ArrayPtr(mclCreateDoubleMatrix(n, n, mxREAL))};
    double* map = mclGetPr(in.matPermittivity.get());
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            map[x + static_cast<std::size_t>(y) * n] = m_paramView.GetCell(x, y).dPermittivity;
        }
    }
    return in;
}

void CGuiDlg::Run(int n, int nIter, RunRecord record) {
    SolverInputs in = MakeSolverInputs(n, nIter, record);
    std::fputs("input:\r\n", stdout);
    PrintMap(mclGetPr(in.matPermittivity.get()), n, "%lf ", "\r\n");

    mxArray* const inputs[6] = {in.nMesh.get(), in.waveLength.get(),  in.matPermittivity.get(),
                                in.nIter.get(), in.nMesurement.get(), in.matTmpRet.get()};
    CRunHistory history;
    KorvaneRunSettings settings = RunSettingsOf(record);
    settings.onProgress = &CRunHistory::Observer;
    settings.user = &history;
    // The mesh view follows the run's best map while the solver runs and while its result is
    // shown; then the user's map comes back, whether the run finished, was stopped or failed.
    const CCellGrid userMap = m_paramView.GetCells();
    auto restore = qScopeGuard([&] { m_paramView.SetCells(userMap); });
    SolverOutcome outcome = WaitForSolver(inputs, settings, in.matTmpRet.get(), n);
    record.steps = history.Steps();

    in.nMesh.reset();
    in.waveLength.reset();
    in.nIter.reset();
    in.nMesurement.reset();
    in.matTmpRet.reset();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    const mxArray* result = outcome.result.get();
    CheckResultMap(result, n);

    std::fputs("output:\r\n", stdout);
    PrintMap(mclGetPr(result), n, "%lf ", "\r\n");
    const std::optional<map_files::PermittivityMap> chosen =
        ShowResult(n, in.matPermittivity.get(), result, record);
    restore.dismiss();
    m_paramView.SetCells(userMap);
    if (chosen) {
        m_paramView.TakeMap(*chosen);
        m_mapUndo.Record(QStringLiteral("Use as map"));
    }
}

// Runs the solver on a worker thread and keeps the dialog alive while it runs: a nested event
// loop, woken by the poll timer and ended by the worker.
CGuiDlg::SolverOutcome CGuiDlg::WaitForSolver(mxArray* const inputs[6],
                                              const KorvaneRunSettings& settings,
                                              mxArray* matTmpRet, int n) {
    SolverOutcome outcome;
    QEventLoop loop;
    QTimer poll;
    poll.setSingleShot(true);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_bSolverActive.load()) {
            return;
        }
        PollProgress(matTmpRet, n);
        poll.start(m_pollInterval);
    });

    std::jthread worker;
    m_bStopRequested = false;
    m_bSolverActive.store(true);
    try {
        worker = std::jthread([&] {
            try {
                outcome.result.reset(m_solver(inputs, settings));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            m_bSolverActive.store(false);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        m_bSolverActive.store(false);
        throw korvane::Error(std::string("the worker thread cannot be started: ") + e.what());
    }
    poll.start(m_pollInterval);
    loop.exec();
    poll.stop();
    worker.join();
    m_paramBar.SetRunning(true, false);
    return outcome;
}

// Shows the solver's current best map: the progress file is read into matTmpRet (which keeps
// its values where the file holds none), logged, and written into the mesh view's cells.
void CGuiDlg::PollProgress(mxArray* matTmpRet, int n) {
    double* best = mclGetPr(matTmpRet);
    try {
        ReadProgressFile(korvane::progressFilePath(), std::span<double>(best, CellCount(n)));
    } catch (const std::exception&) {
        // No safe place for the progress file, or no memory to read it: nothing is read.
    }
    std::fputs("Current best elements:\n", stdout);
    PrintMap(best, n, "%lf", "\n");
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double value = best[x + static_cast<std::size_t>(y) * n];
            CellParam cell = m_paramView.GetCell(x, y);
            cell.dPermittivity = value;
            cell.bAssigned = value > 1.0 ? 1 : 0;
            m_paramView.SetCell(x, y, cell);
        }
    }
    m_paramView.repaint();
}

std::optional<map_files::PermittivityMap> CGuiDlg::ShowResult(int n, const mxArray* matPermittivity,
                                                              const mxArray* result,
                                                              const RunRecord& record) {
    CImageDlg dlg(this, n, matPermittivity, result, record);
    dlg.SetColourMap(m_paramView.GetColourMap());
    dlg.exec();
    if (dlg.IsResultChosenAsMap()) {
        return dlg.ResultMap();
    }
    return std::nullopt;
}

// The file is read before anything changes; a bad file or a bad run leaves the mesh, the panel
// and the dialog's settings as they were, apart from the settings just confirmed.
void CGuiDlg::OnOpenMeasurement() {
    CMeasurementDlg dlg(this, m_measurementRequest, m_chooseMeasurementFile);
    if (dlg.exec() != QDialog::Accepted) {
        return;
    }
    m_measurementRequest = dlg.GetRequest();
    std::optional<ReadFile> read = ReadMeasurement(this, m_measurementRequest);
    if (!read) {
        return;
    }
    SetRunning(true);
    try {
        RunMeasurement(m_measurementRequest, std::move(read->file), read->layout);
    } catch (const korvane::Error& e) {
        ShowErrorBox(this, QStringLiteral("%1: %2").arg(m_measurementRequest.path,
                                                        QString::fromStdString(e.what())));
    } catch (...) {
        ShowErrorBox(this, FailureText(std::current_exception()));
    }
    SetRunning(false);
}

// The request's method on the physical model of each frequency, on the worker, under a progress
// bar over the frequencies and their iterations whose "Stop" ends the run after the iteration it
// is in.
void CGuiDlg::RunMeasurement(const MeasurementRequest& request, map_files::MeasurementFile file,
                             const std::string& layout) {
    KorvaneMeasurementSettings settings;
    korvaneDefaultMeasurementSettings(&settings);
    settings.nMesh = request.nMesh;
    settings.side = request.side;
    settings.cx = request.cx;
    settings.cy = request.cy;
    settings.lossy = request.lossy ? 1 : 0;
    settings.iterations = request.iterations;
    settings.method = request.method;
    settings.snrDb = request.snrDb.value_or(std::numeric_limits<double>::quiet_NaN());
    settings.frequencies = request.frequencies.empty() ? nullptr : request.frequencies.data();
    settings.frequencyCount = static_cast<int>(request.frequencies.size());
    MeasurementProgress progress;
    settings.onProgress = &MeasurementProgress::Observer;
    settings.user = &progress;

    const KorvaneMeasurement measurement = file.View();
    korvane::checkRunMemory(korvane::estimateMeasurementMemory(measurement, settings));

    const int frequencies = static_cast<int>(
        request.frequencies.empty() ? file.frequencies.size() : request.frequencies.size());
    QProgressDialog bar(this);
    bar.setWindowTitle(QStringLiteral("Open measurement"));
    bar.setCancelButtonText(QStringLiteral("Stop"));
    bar.setRange(0, frequencies * request.iterations);
    bar.setAutoClose(false);
    bar.setAutoReset(false);
    bar.setMinimumDuration(0);
    bar.setWindowModality(Qt::WindowModal);
    bar.setLabelText(QStringLiteral("Frequency 1 of %1").arg(frequencies));
    connect(&bar, &QProgressDialog::canceled, this, &CGuiDlg::OnStop);
    bar.show();

    KorvaneMeasurementResult result{};
    RunOnWorker(
        [&] { korvaneInvertMeasurement(&measurement, &settings, &result); },
        [&] {
            const auto [f, iteration, misfit, mesh] = progress.Last();
            bar.setValue(std::min(bar.maximum(), f * request.iterations + iteration));
            // A misfit on a coarser mesh than the result's says so.
            const QString coarser = mesh > 0 && mesh != request.nMesh
                                        ? QStringLiteral(" on the hop's %1 x %1 mesh").arg(mesh)
                                        : QString();
            bar.setLabelText(QStringLiteral("Frequency %1 of %2, iteration %3: %4 %5 %%6")
                                 .arg(f + 1)
                                 .arg(frequencies)
                                 .arg(iteration)
                                 .arg(MisfitCurveName(request.method))
                                 .arg(100 * misfit, 0, 'g', 3)
                                 .arg(coarser));
        });
    bar.setValue(bar.maximum());
    bar.hide();
    MeasurementOutcome outcome = OutcomeOf(std::move(file), request.nMesh, result);
    outcome.lossy = request.lossy;
    outcome.method = request.method;
    outcome.layout = layout;
    outcome.frame = MapFrame{request.side, request.cx, request.cy, QStringLiteral("m")};
    CMeasurementResultDlg view(this, std::move(outcome));
    view.SetColourMap(m_paramView.GetColourMap());
    view.exec();
}

// Runs work on a worker thread and keeps the dialog alive meanwhile in a nested event loop, which
// calls onTick every 100 ms and ends with the worker. What work throws is thrown here.
void CGuiDlg::RunOnWorker(const std::function<void()>& work, const std::function<void()>& onTick) {
    std::exception_ptr error;
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, onTick);
    std::jthread worker;
    m_bStopRequested = false;
    m_bSolverActive.store(true);
    try {
        worker = std::jthread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            m_bSolverActive.store(false);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        m_bSolverActive.store(false);
        throw korvane::Error(std::string("the worker thread cannot be started: ") + e.what());
    }
    tick.start(100);
    loop.exec();
    tick.stop();
    worker.join();
    onTick();
    m_paramBar.SetRunning(true, false);
    if (error) {
        std::rethrow_exception(error);
    }
}

// Checks the panel and the mesh as a run does, then asks which methods to compare.
void CGuiDlg::OnCompare() {
    const int n = m_paramView.GetMeshSize();
    const std::optional<PanelValues> values = ReadPanelValues();
    if (!values || !CheckInterestCells()) {
        return;
    }
    CCompareDlg dlg(this, m_compareMethods);
    if (dlg.exec() != QDialog::Accepted) {
        return;
    }
    m_compareMethods = dlg.GetMethods();
    // The methods run one after the other: the largest of them must fit.
    RunRecord record{
        values->waveLength, KORVANE_METHOD_GAUSS_NEWTON, KORVANE_MODEL_PHYSICAL, {}, m_scene};
    double bytes = 0;
    for (const int method : m_compareMethods) {
        record.method = method;
        bytes = std::max(
            bytes, korvane::estimateRunMemory(n, RunReceivers(record), RunSettingsOf(record)));
    }
    if (!CheckMemory(bytes)) {
        return;
    }
    SetRunning(true);
    try {
        RunComparison(n, *values, m_compareMethods);
    } catch (...) {
        ShowErrorBox(this, FailureText(std::current_exception()));
    }
    SetRunning(false);
}

// Each method in turn on the physical model of the scene, all on the same measurement: the
// library's random numbers start from one seed before each. A progress window names the method
// and follows its iterations; its "Stop" ends the method with its best map so far and skips the
// rest. The methods that failed are named in one "Error" box; those done are shown side by side.
void CGuiDlg::RunComparison(int n, const PanelValues& values, const std::vector<int>& methods) {
    RunRecord record{
        values.waveLength, KORVANE_METHOD_GAUSS_NEWTON, KORVANE_MODEL_PHYSICAL, {}, m_scene};
    SolverInputs in = MakeSolverInputs(n, values.nIter, record);
    mxArray* const inputs[6] = {in.nMesh.get(), in.waveLength.get(),  in.matPermittivity.get(),
                                in.nIter.get(), in.nMesurement.get(), in.matTmpRet.get()};
    Comparison comparison{n, RowOf(in.matPermittivity.get()), record, FreshSeed(), {}};
    std::printf("compare: seed %llu\n", static_cast<unsigned long long>(comparison.seed));
    std::fflush(stdout);

    QProgressDialog bar(this);
    bar.setWindowTitle(QStringLiteral("Compare"));
    bar.setCancelButtonText(QStringLiteral("Stop"));
    bar.setRange(0, values.nIter);
    bar.setAutoClose(false);
    bar.setAutoReset(false);
    bar.setMinimumDuration(0);
    bar.setWindowModality(Qt::WindowModal);
    bool stopped = false;
    connect(&bar, &QProgressDialog::canceled, this, [this, &stopped] {
        stopped = true;
        OnStop();
    });
    bar.show();
    QStringList failures;
    const int count = static_cast<int>(methods.size());
    for (int k = 0; k < count && !stopped; ++k) {
        record.method = methods[static_cast<std::size_t>(k)];
        bar.setLabelText(
            QStringLiteral("%1 (%2 of %3)").arg(MethodName(record.method)).arg(k + 1).arg(count));
        // A modal progress window handles the events that wait as its value changes: a "Stop" may
        // come in here, between two methods.
        bar.setValue(0);
        if (stopped) {
            break;
        }
        try {
            comparison.runs.push_back(
                RunCompared(inputs, n, record, comparison.seed,
                            [&](int steps) { bar.setValue(std::min(values.nIter, steps)); }));
        } catch (...) {
            failures.push_back(QStringLiteral("%1: %2").arg(MethodName(record.method),
                                                            FailureText(std::current_exception())));
        }
    }
    bar.hide();
    if (!failures.isEmpty()) {
        ShowErrorBox(this, failures.join(QLatin1Char('\n')));
    }
    if (!comparison.runs.empty()) {
        CCompareResultDlg view(this, std::move(comparison));
        view.SetColourMap(m_paramView.GetColourMap());
        view.exec();
    }
}

// One method of a comparison on the worker, its noise drawn from seed; onSteps gets the number of
// steps reported so far, every 100 ms. Its time is that of the solver call alone.
ComparedRun CGuiDlg::RunCompared(mxArray* const inputs[6], int n, const RunRecord& record,
                                 std::uint64_t seed, const std::function<void(int)>& onSteps) {
    CRunHistory history;
    KorvaneRunSettings settings = RunSettingsOf(record);
    settings.onProgress = &CRunHistory::Observer;
    settings.user = &history;
    ArrayPtr result;
    std::chrono::duration<double> seconds{0};
    korvaneSetSeed(seed);
    RunOnWorker(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            result.reset(m_solver(inputs, settings));
            seconds = std::chrono::steady_clock::now() - start;
        },
        [&] { onSteps(static_cast<int>(history.Steps().size())); });
    CheckResultMap(result.get(), n);
    std::vector<double> map = RowOf(result.get());
    map.resize(CellCount(n));
    std::vector<KorvaneProgress> steps = history.Steps();
    const int iterations = static_cast<int>(steps.size());
    return {record.method, std::move(map), iterations, seconds.count(), std::move(steps)};
}
