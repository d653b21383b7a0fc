#include "gui/imagedlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "gui/dialogs.h"
#include "gui/numbertext.h"
#include "map_files/map_image.h"

namespace {

// The height of the convergence curve when the dialog opens.
constexpr int kPlotHeight = 280;

// "; polarisation: TE, …" after a physical run in TE; empty otherwise.
QString PolarisationSuffix(const RunRecord& record) {
    if (record.model != KORVANE_MODEL_PHYSICAL ||
        record.scene.polarisation != KORVANE_POLARISATION_TE) {
        return {};
    }
    return QStringLiteral("; ") + PolarisationText(record.scene.polarisation);
}

}  // namespace

CImageDlg::CImageDlg(QWidget* parent, int nMesh, const mxArray* input, const mxArray* result,
                     RunRecord record)
    : QDialog(parent),
      m_nMesh(nMesh),
      m_pInput(input),
      m_pResult(result),
      m_record(std::move(record)),
      m_scaleInput(this),
      m_scaleResult(this),
      m_chkSharedScale(QStringLiteral("One scale for both"), this),
      m_readout(this),
      m_plot(m_record, this),
      m_chooseSaveFile(&ChooseFileToSave) {
    Q_ASSERT_X(nMesh != 0 && input != nullptr && result != nullptr, "gui/imagedlg",
               "CImageDlg: a mesh size and two maps are needed");
    setWindowTitle(QStringLiteral("Image"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    OnInitDialog();
    // As wide as the template; tall enough for squares of half that width over the scales, the
    // metrics and the curve.
    const QSize size =
        DialogUnitsToPixels(QSize(638, 321), QFont(QStringLiteral("MS Shell Dlg"), 8));
    resize(size.width(), size.width() / 2 + HeightBelowSquares() - kPlotMinHeight + kPlotHeight);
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
    m_lblQuality.setParent(this);
    m_lblQuality.setText(QualityText());
    m_lblObject.setParent(this);
    m_lblObject.setText(ObjectText() + PolarisationSuffix(m_record));
    const MapFrame frame{SideInWavelengths(m_record)};
    m_viewInput.SetAxes(frame);
    m_viewResult.SetAxes(frame);
    m_readout.Follow(m_viewInput, frame, QStringLiteral("Object"));
    m_readout.Follow(m_viewResult, frame, QStringLiteral("Reconstruction"));
    connect(&m_chkSharedScale, &QCheckBox::toggled, this, &CImageDlg::UpdateScales);
    connect(&m_viewInput, &CParamView::CellsEdited, this, &CImageDlg::UpdateScales);
    connect(&m_viewResult, &CParamView::CellsEdited, this, &CImageDlg::UpdateScales);
    UpdateScales();
}

// Each view scaled to its own largest value, or both to the larger of the two.
void CImageDlg::UpdateScales() {
    m_viewInput.SetScaleMaximum(std::nullopt);
    m_viewResult.SetScaleMaximum(std::nullopt);
    if (m_chkSharedScale.isChecked()) {
        const double shared =
            std::max(m_viewInput.GetScaleMaximum(), m_viewResult.GetScaleMaximum());
        m_viewInput.SetScaleMaximum(shared);
        m_viewResult.SetScaleMaximum(shared);
    }
    m_scaleInput.SetMaximum(m_viewInput.GetScaleMaximum());
    m_scaleResult.SetMaximum(m_viewResult.GetScaleMaximum());
}

int CImageDlg::RowHeight() const {
    return std::max(m_lblQuality.sizeHint().height(), m_chkSharedScale.sizeHint().height());
}

int CImageDlg::HeightBelowSquares() const {
    return CScaleBar::Height() + 3 * RowHeight() + kPlotMinHeight;
}

void CImageDlg::SetColourMap(map_files::ColourMap colours) {
    for (CParamView* view : {&m_viewInput, &m_viewResult}) {
        view->SetColourMap(colours);
    }
    for (CScaleBar* scale : {&m_scaleInput, &m_scaleResult}) {
        scale->SetColourMap(colours);
    }
}

// The permittivity errors are the same for both models; the data misfit is that of the run's
// model: over the measured values as the run's steps reported it (the curve's last point), or,
// where they did not, against the field that the true map scatters in that model.
QString CImageDlg::QualityText() const {
    try {
        const double* input = mclGetPr(m_pInput);
        const double* result = mclGetPr(m_pResult);
        korvane::QualityMetrics metrics = korvane::assessReconstruction(
            m_nMesh, m_record.waveLength, kRunMeasurements, input, result);
        if (const std::optional<double> reported = ReportedMapMisfit(m_record)) {
            metrics.dataMisfit = *reported;
        } else if (m_record.model == KORVANE_MODEL_PHYSICAL) {
            metrics.dataMisfit =
                korvane::physicalDataMisfit(m_nMesh, m_record.waveLength, RunReceivers(m_record),
                                            input, result, RunSettingsOf(m_record));
        }
        return QString::fromStdString(metrics.format());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("No quality metrics: out of memory");
    } catch (const std::exception& e) {
        return QStringLiteral("No quality metrics: %1").arg(QString::fromStdString(e.what()));
    }
}

// As the runner prints them: the objects' centroids apart in wavelengths, the share of the cells
// in one object and not in the other.
QString CImageDlg::ObjectText() const {
    try {
        const korvane::ObjectMetrics metrics = korvane::assessObject(
            m_nMesh, SideInWavelengths(m_record), mclGetPr(m_pInput), mclGetPr(m_pResult));
        const QString position = std::isnan(metrics.positionError)
                                     ? QStringLiteral("n/a")
                                     : metricText(metrics.positionError) + " wavelengths";
        return QStringLiteral("position error %1, shape error %2 %")
            .arg(position, metricText(metrics.shapeErrorPercent));
    } catch (const std::exception& e) {
        return QStringLiteral("No object metrics: %1").arg(QString::fromStdString(e.what()));
    }
}

void CImageDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize();
}

// Two equal squares of side min(W / 2, H - HeightBelowSquares()), touching, at the top left, each
// over its scale (the bar as wide as the mesh square, which keeps a margin of 50 pixels); then a
// row with the metrics and the scale switch, a row with the object metrics, the read-out's row;
// the curve takes the rest.
void CImageDlg::OnSize() {
    const int side = std::max(0, std::min(width() / 2, height() - HeightBelowSquares()));
    const int scaleHeight = CScaleBar::Height();
    for (CParamView* view : {&m_viewInput, &m_viewResult}) {
        view->SetLeft(view == &m_viewInput ? 0 : side);
        view->SetTop(0);
        view->SetWidth(side);
        view->SetHeight(side);
        view->update();
    }
    for (CScaleBar* scale : {&m_scaleInput, &m_scaleResult}) {
        scale->setGeometry(scale == &m_scaleInput ? 0 : side, side, side, scaleHeight);
        scale->SetBar(50, std::max(0, side - 100));
    }
    const int rowTop = side + scaleHeight;
    const int rowHeight = RowHeight();
    const int switchWidth = m_chkSharedScale.sizeHint().width();
    m_chkSharedScale.setGeometry(width() - switchWidth - 4, rowTop, switchWidth, rowHeight);
    m_lblQuality.setGeometry(4, rowTop, std::max(0, width() - switchWidth - 12), rowHeight);
    m_lblObject.setGeometry(4, rowTop + rowHeight, std::max(0, width() - 8), rowHeight);
    m_readout.setGeometry(4, rowTop + 2 * rowHeight, std::max(0, width() - 8), rowHeight);
    const int plotTop = rowTop + 3 * rowHeight;
    m_plot.setGeometry(0, plotTop, width(), height() - plotTop);
}

// The run's maps as the runner writes them.
map_files::PermittivityMap CImageDlg::MapOf(const mxArray* values) const {
    const double* data = mclGetPr(values);
    return {m_nMesh, std::vector<double>(data, data + static_cast<std::size_t>(m_nMesh) * m_nMesh)};
}

void CImageDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Save picture\u2026"), this, &CImageDlg::OnSavePicture);
    menu.addAction(QStringLiteral("Save maps\u2026"), this, &CImageDlg::OnSaveMaps);
    AddColourMapChoice(menu, m_viewInput.GetColourMap(),
                       [this](map_files::ColourMap colours) { SetColourMap(colours); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Use as map"), this, &CImageDlg::OnUseAsMap);
    menu.exec(event->globalPos());
}

// The object and the reconstruction side by side, as the runner draws them.
void CImageDlg::OnSavePicture() {
    SaveToChosenFile(this, m_chooseSaveFile, QStringLiteral("Save picture"),
                     QStringLiteral("PNG images (*.png)"), QStringLiteral("The picture"),
                     [this](const std::string& path) {
                         map_files::writeComparisonImage(path, MapOf(m_pInput), MapOf(m_pResult));
                     });
}

// Two files beside the chosen name, without its ".txt": <name>-object.txt with the run's input map
// and <name>-result.txt with the solver's map.
void CImageDlg::OnSaveMaps() {
    const std::optional<QString> chosen = ChooseMapsBaseName(this, m_chooseSaveFile);
    if (!chosen) {
        return;
    }
    const QString& base = *chosen;
    try {
        map_files::writeMapFile((base + QStringLiteral("-object.txt")).toStdString(),
                                MapOf(m_pInput));
        map_files::writeMapFile((base + QStringLiteral("-result.txt")).toStdString(),
                                MapOf(m_pResult));
    } catch (const std::exception& e) {
        ShowErrorBox(this, SaveErrorText(QStringLiteral("The maps"), e));
    }
}

// The reconstruction becomes the mesh's map once the view has closed.
void CImageDlg::OnUseAsMap() {
    m_bResultChosenAsMap = true;
    accept();
}

// Enter ends the dialog as Escape does: it has no buttons.
void CImageDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
