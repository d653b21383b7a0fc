#include "gui/compareresultdlg.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "gui/convergenceplot.h"
#include "gui/numbertext.h"
#include "gui/parambar.h"
#include "map_files/map_image.h"

namespace {

// The side of the maps when the dialog opens.
constexpr int kOpeningSide = 240;
// The narrowest cell, in pixels, that the maps draw grid lines around: on finer cells the lines
// of one pixel would take an eighth of the map or more and hide it.
constexpr double kGridFromPixels = 8;
// Room for the axes' ticks and titles left of and under each map, a few pixels elsewhere.
const QMargins kMapMargins(50, 8, 14, 36);

// The table's columns after the method's: what each shows of a run's metrics.
struct MetricColumn {
    const char* caption;
    double map_files::MethodRun::*value;
};

const MetricColumn kMetricColumns[] = {
    {"Iterations", &map_files::MethodRun::iterations},
    {"Time s", &map_files::MethodRun::seconds},
    {"Data misfit %", &map_files::MethodRun::dataMisfitPercent},
    {"Error %", &map_files::MethodRun::errorPercent},
    {"Object %", &map_files::MethodRun::objectErrorPercent},
    {"Background %", &map_files::MethodRun::backgroundErrorPercent},
    {"Position error\n(wavelengths)", &map_files::MethodRun::positionError},
    {"Shape %", &map_files::MethodRun::shapeErrorPercent},
};

// A method's name as the runner spells it: "gauss-newton", "mr-csi".
std::string RunnerName(int method) {
    return MethodName(method).toLower().toStdString();
}

// The metrics of one run, as the result view gives them: the permittivity errors, the data misfit
// of the physical model (over the measured values, as the run reported it, where it did) and the
// object's position (in wavelengths) and shape errors. NaN where the maps cannot be assessed.
map_files::MethodRun MetricsOf(const Comparison& comparison, const ComparedRun& run) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    map_files::MethodRun metrics{
        static_cast<double>(run.iterations), run.seconds, nan, nan, nan, nan, nan, nan};
    RunRecord record = comparison.record;
    record.method = run.method;
    const int n = comparison.nMesh;
    const double* truth = comparison.truth.data();
    try {
        const korvane::QualityMetrics quality = korvane::assessReconstruction(
            n, record.waveLength, kRunMeasurements, truth, run.map.data());
        const korvane::ObjectMetrics object =
            korvane::assessObject(n, SideInWavelengths(record), truth, run.map.data());
        record.steps = run.steps;
        const std::optional<double> reported = ReportedMapMisfit(record);
        metrics.dataMisfitPercent =
            100 * (reported
                       ? *reported
                       : korvane::physicalDataMisfit(n, record.waveLength, RunReceivers(record),
                                                     truth, run.map.data(), RunSettingsOf(record)));
        metrics.errorPercent = quality.errorPercent;
        metrics.objectErrorPercent = quality.objectErrorPercent;
        metrics.backgroundErrorPercent = quality.backgroundErrorPercent;
        metrics.positionError = object.positionError;
        metrics.shapeErrorPercent = object.shapeErrorPercent;
    } catch (const std::exception&) {
        // Maps that cannot be assessed keep their metrics at NaN, "n/a" in the table.
    }
    return metrics;
}

// The methods whose data misfit is not the one over the measured values, their steps reporting
// that of their contrast sources, where the two differ: with noise, or data from a finer mesh.
QStringList MisfitsAgainstTheTrueField(const Comparison& comparison) {
    const SceneSettings& scene = comparison.record.scene;
    QStringList methods;
    if (std::isinf(scene.snrDb) && scene.dataRefinement <= 1) {
        return methods;
    }
    for (const ComparedRun& run : comparison.runs) {
        if (ReportsSourcesMisfit(run.method) && !methods.contains(MethodName(run.method))) {
            methods.push_back(MethodName(run.method));
        }
    }
    return methods;
}

// The line under the scale: the measurement that every method inverted, and its noise's seed;
// then which data misfits are taken against the true map's field, when any is.
QString SeedText(const Comparison& comparison) {
    const QString noise = std::isinf(comparison.record.scene.snrDb)
                              ? QStringLiteral("without noise (seed %1)")
                              : QStringLiteral("its noise drawn from seed %1");
    QString text = QStringLiteral("Every method inverted the same measurement, %1.")
                       .arg(noise.arg(comparison.seed));
    const QStringList againstTruth = MisfitsAgainstTheTrueField(comparison);
    if (!againstTruth.isEmpty()) {
        text += QStringLiteral(
                    " Data misfit over the measured values; %1's against the true map's "
                    "noise-free field (their iterations report their sources').")
                    .arg(againstTruth.join(QStringLiteral("'s, ")));
    }
    return text;
}

}  // namespace

CCompareResultDlg::CCompareResultDlg(QWidget* parent, Comparison comparison)
    : QDialog(parent),
      m_comparison(std::move(comparison)),
      m_scale(this),
      m_readout(this),
      m_lblSeed(this),
      m_table(this),
      m_chooseSaveFile(&ChooseFileToSave) {
    Q_ASSERT_X(m_comparison.nMesh > 0 && !m_comparison.runs.empty(), "gui/compareresultdlg",
               "CCompareResultDlg: a mesh and a run are needed");
    setWindowTitle(QStringLiteral("Compare"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    OnInitDialog();
    const int columns = std::min<int>(kPerRow, static_cast<int>(m_views.size()));
    resize(
        columns * kOpeningSide,
        Rows(columns) * (m_labels.front().sizeHint().height() + kOpeningSide) + HeightBelowMaps());
}

// Every cell of every view is an interest cell, so every cell is filled with its grey.
void CCompareResultDlg::OnInitDialog() {
    const int n = m_comparison.nMesh;
    const MapFrame frame{SideInWavelengths(m_comparison.record)};
    const auto addView = [this, n, &frame](const QString& label, const std::vector<double>& map) {
        CParamView& view = m_views.emplace_back();
        view.Create(this);
        view.SetMeshSize(n);
        view.SetAxes(frame);
        view.SetGridFrom(kGridFromPixels);
        view.SetMargins(kMapMargins);
        m_readout.Follow(view, frame, label);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                view.SetCell(x, y, CellParam{1, map[x + static_cast<std::size_t>(y) * n]});
            }
        }
        connect(&view, &CParamView::CellsEdited, this, &CCompareResultDlg::UpdateScale);
        QLabel& caption = m_labels.emplace_back(label, this);
        caption.setAlignment(Qt::AlignCenter);
    };
    addView(QStringLiteral("Truth"), m_comparison.truth);
    for (const ComparedRun& run : m_comparison.runs) {
        addView(MethodName(run.method), run.map);
        m_metrics.push_back({RunnerName(run.method), {MetricsOf(m_comparison, run)}});
    }
    UpdateScale();
    m_lblSeed.setText(SeedText(m_comparison));
    m_lblSeed.setWordWrap(true);
    FillTable();
}

// One row per method: its name, then its metrics with three significant digits.
void CCompareResultDlg::FillTable() {
    QStringList captions{QStringLiteral("Method")};
    for (const MetricColumn& column : kMetricColumns) {
        captions.push_back(QString::fromUtf8(column.caption));
    }
    m_table.setColumnCount(static_cast<int>(captions.size()));
    m_table.setHorizontalHeaderLabels(captions);
    m_table.setRowCount(static_cast<int>(m_comparison.runs.size()));
    m_table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table.verticalHeader()->hide();
    m_table.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The items are owned by the table.
    for (int row = 0; row < m_table.rowCount(); ++row) {
        const map_files::MethodRun& metrics = m_metrics[static_cast<std::size_t>(row)].runs.front();
        m_table.setItem(row, 0, new QTableWidgetItem(MethodName(m_comparison.runs[row].method)));
        for (int c = 0; c < static_cast<int>(std::size(kMetricColumns)); ++c) {
            const double value = metrics.*kMetricColumns[c].value;
            auto* item = new QTableWidgetItem(c == 0 ? QString::number(value) : metricText(value));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table.setItem(row, c + 1, item);
        }
    }
}

void CCompareResultDlg::SetColourMap(map_files::ColourMap colours) {
    for (CParamView& view : m_views) {
        view.SetColourMap(colours);
    }
    m_scale.SetColourMap(colours);
}

// All views on the scale of the largest value of them all.
void CCompareResultDlg::UpdateScale() {
    double common = 1.0;
    for (CParamView& view : m_views) {
        view.SetScaleMaximum(std::nullopt);
        common = std::max(common, view.GetScaleMaximum());
    }
    for (CParamView& view : m_views) {
        view.SetScaleMaximum(common);
    }
    m_scale.SetMaximum(common);
}

int CCompareResultDlg::Rows(int columns) const {
    return (static_cast<int>(m_views.size()) + columns - 1) / columns;
}

// side(c) = min(W / c, (H - below) / rows(c) - label) for c maps a row; the largest side wins,
// and of equal sides the fewest a row (kPerRow first: the window opens with it).
std::pair<int, int> CCompareResultDlg::Grid() const {
    const int labelHeight = m_labels.front().sizeHint().height();
    const int count = static_cast<int>(m_views.size());
    const auto sideOf = [&](int columns) {
        return std::max(0, std::min(width() / columns,
                                    (height() - HeightBelowMaps()) / Rows(columns) - labelHeight));
    };
    std::pair<int, int> best{std::min(kPerRow, count), sideOf(std::min(kPerRow, count))};
    for (int columns = 1; columns <= count; ++columns) {
        if (sideOf(columns) > best.second) {
            best = {columns, sideOf(columns)};
        }
    }
    return best;
}

// The scale, the read-out's line, the line of the seed and the whole table.
int CCompareResultDlg::HeightBelowMaps() const {
    const int table = m_table.horizontalHeader()->sizeHint().height() +
                      m_table.verticalHeader()->length() + 2 * m_table.frameWidth() + 2;
    return CScaleBar::Height() + m_readout.sizeHint().height() + m_lblSeed.sizeHint().height() +
           table;
}

void CCompareResultDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize();
}

// Equal squares, as many a row as make them largest, from the top left, each under its label;
// the scale under them as wide as their rows, its bar from the left margin of a row's first map
// to the right edge of its last; then the read-out's and the seed's lines, and the table takes
// the rest.
void CCompareResultDlg::OnSize() {
    const auto [columns, side] = Grid();
    const int labelHeight = m_labels.front().sizeHint().height();
    for (std::size_t k = 0; k < m_views.size(); ++k) {
        const int left = static_cast<int>(k) % columns * side;
        const int top = static_cast<int>(k) / columns * (labelHeight + side);
        m_labels[k].setGeometry(left, top, side, labelHeight);
        CParamView& view = m_views[k];
        view.SetLeft(left);
        view.SetTop(top + labelHeight);
        view.SetWidth(side);
        view.SetHeight(side);
        view.update();
    }
    const int scaleTop = Rows(columns) * (labelHeight + side);
    m_scale.setGeometry(0, scaleTop, columns * side, CScaleBar::Height());
    const int mapSide = std::max(0, std::min(side - kMapMargins.left() - kMapMargins.right(),
                                             side - kMapMargins.top() - kMapMargins.bottom()));
    m_scale.SetBar(kMapMargins.left(), std::max(0, (columns - 1) * side + mapSide));
    const int readoutHeight = m_readout.sizeHint().height();
    m_readout.setGeometry(4, scaleTop + CScaleBar::Height(), std::max(0, width() - 8),
                          readoutHeight);
    const int seedTop = scaleTop + CScaleBar::Height() + readoutHeight;
    const int seedHeight = m_lblSeed.heightForWidth(std::max(1, width() - 8));
    m_lblSeed.setGeometry(4, seedTop, std::max(0, width() - 8), seedHeight);
    m_table.setGeometry(0, seedTop + seedHeight, width(), height() - seedTop - seedHeight);
}

map_files::PermittivityMap CCompareResultDlg::MapOf(const std::vector<double>& values) const {
    return {m_comparison.nMesh, values};
}

void CCompareResultDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Save picture\u2026"), this, &CCompareResultDlg::OnSavePicture);
    menu.addAction(QStringLiteral("Save table\u2026"), this, &CCompareResultDlg::OnSaveTable);
    AddColourMapChoice(menu, m_views.front().GetColourMap(),
                       [this](map_files::ColourMap colours) { SetColourMap(colours); });
    menu.exec(event->globalPos());
}

// The truth and every method on one scale, each labelled, as the runner draws them.
void CCompareResultDlg::OnSavePicture() {
    std::vector<std::pair<std::string, map_files::PermittivityMap>> reconstructions;
    for (const ComparedRun& run : m_comparison.runs) {
        reconstructions.emplace_back(RunnerName(run.method), MapOf(run.map));
    }
    SaveToChosenFile(this, m_chooseSaveFile, QStringLiteral("Save picture"),
                     QStringLiteral("PNG images (*.png)"), QStringLiteral("The picture"),
                     [&](const std::string& path) {
                         map_files::writeMethodsImage(path, MapOf(m_comparison.truth),
                                                      reconstructions);
                     });
}

// The runner's CSV: one row per method, each metric with its spread (0 for one run).
void CCompareResultDlg::OnSaveTable() {
    SaveToChosenFile(
        this, m_chooseSaveFile, QStringLiteral("Save table"), QStringLiteral("CSV files (*.csv)"),
        QStringLiteral("The table"),
        [this](const std::string& path) { map_files::writeComparisonTable(path, m_metrics); });
}
