#include "gui/measurementresultdlg.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <numbers>

#include "gui/dialogs.h"
#include "gui/parambar.h"
#include "map_files/map_image.h"

namespace {

QString GigahertzText(double frequency) {
    return QStringLiteral("%1 GHz").arg(frequency / 1e9, 0, 'g', 6);
}

// "layout: …" as the reader gives it, the calibration under it and, in TE, the polarisation; empty
// for a file that holds its scattered field.
QString LayoutAndCalibrationText(const MeasurementOutcome& outcome) {
    if (outcome.layout.empty()) {
        return {};
    }
    return QString::fromStdString(outcome.layout) +
           (outcome.file.calibration == KORVANE_CALIBRATION_LEAST_SQUARES
                ? QStringLiteral("\ncalibration: least squares")
                : QStringLiteral("\ncalibration: facing receiver")) +
           (outcome.file.polarisation == KORVANE_POLARISATION_TE
                ? QLatin1Char('\n') + PolarisationText(outcome.file.polarisation)
                : QString());
}

}  // namespace

CMeasurementResultDlg::CMeasurementResultDlg(QWidget* parent, MeasurementOutcome outcome)
    : QDialog(parent),
      m_outcome(std::move(outcome)),
      m_scale(this),
      m_readout(this),
      m_lblTransmitter(QStringLiteral("Transmitter"), this),
      m_spinTransmitter(this),
      m_lblFrequency(QStringLiteral("Frequency"), this),
      m_cmbFrequency(this),
      m_lblLayout(this),
      m_lblSummary(this),
      m_plot(this),
      m_chooseSaveFile(&ChooseFileToSave) {
    Q_ASSERT_X(m_outcome.nMesh > 0 && !m_outcome.frequencies.empty(), "gui/measurementresultdlg",
               "CMeasurementResultDlg: a mesh and a frequency are needed");
    setWindowTitle(QStringLiteral("Measurement"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    OnInitDialog();
    resize(DialogUnitsToPixels(QSize(638, 321), QFont(QStringLiteral("MS Shell Dlg"), 8)));
}

// Every cell of the view is an interest cell, so every cell is filled with its grey.
void CMeasurementResultDlg::OnInitDialog() {
    const int n = m_outcome.nMesh;
    m_viewResult.Create(this);
    m_viewResult.SetMeshSize(n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            m_viewResult.SetCell(x, y,
                                 CellParam{1, m_outcome.eps[x + static_cast<std::size_t>(y) * n]});
        }
    }
    m_viewResult.SetScaleMaximum(std::nullopt);
    m_viewResult.SetAxes(m_outcome.frame);
    m_scale.SetMaximum(m_viewResult.GetScaleMaximum());
    m_readout.Follow(m_viewResult, m_outcome.frame, QString(),
                     m_outcome.lossy ? m_outcome.sigma : std::vector<double>{});

    m_spinTransmitter.setRange(
        1, std::max<int>(1, static_cast<int>(m_outcome.file.transmitters.size())));
    for (const double frequency : m_outcome.frequencies) {
        m_cmbFrequency.addItem(GigahertzText(frequency));
    }
    m_lblLayout.setText(LayoutAndCalibrationText(m_outcome));
    m_lblLayout.setWordWrap(true);
    m_lblLayout.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblLayout.setVisible(!m_outcome.layout.empty());
    m_lblSummary.setText(SummaryText());
    m_lblSummary.setWordWrap(true);
    m_lblSummary.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(&m_spinTransmitter, &QSpinBox::valueChanged, this,
            &CMeasurementResultDlg::OnChoiceChanged);
    connect(&m_cmbFrequency, &QComboBox::currentIndexChanged, this,
            &CMeasurementResultDlg::OnChoiceChanged);
    OnChoiceChanged();
}

// "Gauss-Newton, 12 iterations; data misfit of the final map 3.1 % at 2 GHz, 5.2 % at 4 GHz" (at
// the last frequency the progress's last misfit, at the others less or more than the progress
// showed there, since the map has moved on since), with "(stopped)"
// after an early end, "; noise estimated from the data 3 % at 2 GHz, 3.1 % at 4 GHz" where
// Gauss-Newton estimated it, "; calibration factors fitted to the map 0.97 at -8.6° at 2 GHz"
// where it fitted them, and the largest conductivity when the loss was reconstructed.
QString CMeasurementResultDlg::SummaryText() const {
    QString text = QStringLiteral("%1, %2 iterations%3; data misfit of the final map")
                       .arg(MethodName(m_outcome.method))
                       .arg(m_outcome.iterations)
                       .arg(m_outcome.stopped ? QStringLiteral(" (stopped)") : QString());
    for (std::size_t f = 0; f < m_outcome.misfits.size() && f < m_outcome.frequencies.size(); ++f) {
        text += QStringLiteral("%1 %2 % at %3")
                    .arg(f == 0 ? QStringLiteral("") : QStringLiteral(","))
                    .arg(100 * m_outcome.misfits[f], 0, 'g', 3)
                    .arg(GigahertzText(m_outcome.frequencies[f]));
    }
    QString noise;
    for (std::size_t f = 0; f < m_outcome.noiseLevels.size() && f < m_outcome.frequencies.size();
         ++f) {
        if (std::isfinite(m_outcome.noiseLevels[f])) {
            noise += QStringLiteral("%1 %2 % at %3")
                         .arg(noise.isEmpty() ? QStringLiteral("") : QStringLiteral(","))
                         .arg(100 * m_outcome.noiseLevels[f], 0, 'g', 3)
                         .arg(GigahertzText(m_outcome.frequencies[f]));
        }
    }
    if (!noise.isEmpty()) {
        text += QStringLiteral("; noise estimated from the data") + noise;
    }
    QString factors;
    for (std::size_t f = 0; f < m_outcome.factors.size() && f < m_outcome.frequencies.size(); ++f) {
        if (m_outcome.factors[f] != 1.0) {
            factors += QStringLiteral("%1 %2 at %3\u00b0 at %4")
                           .arg(factors.isEmpty() ? QStringLiteral("") : QStringLiteral(","))
                           .arg(std::abs(m_outcome.factors[f]), 0, 'g', 3)
                           .arg(std::arg(m_outcome.factors[f]) * 180 / std::numbers::pi, 0, 'g', 3)
                           .arg(GigahertzText(m_outcome.frequencies[f]));
        }
    }
    if (!factors.isEmpty()) {
        text += QStringLiteral("; calibration factors fitted to the map") + factors;
    }
    if (m_outcome.lossy && !m_outcome.sigma.empty()) {
        text +=
            QStringLiteral("; conductivity up to %1 S/m")
                .arg(*std::max_element(m_outcome.sigma.begin(), m_outcome.sigma.end()), 0, 'g', 3);
    }
    return text;
}

void CMeasurementResultDlg::SetColourMap(map_files::ColourMap colours) {
    m_viewResult.SetColourMap(colours);
    m_scale.SetColourMap(colours);
}

void CMeasurementResultDlg::OnChoiceChanged() {
    ShowField(m_spinTransmitter.value(), m_cmbFrequency.currentIndex());
}

void CMeasurementResultDlg::ShowField(int transmitter, int frequency) {
    if (frequency < 0 || static_cast<std::size_t>(frequency) >= m_outcome.frequencies.size()) {
        return;
    }
    const double chosen = m_outcome.frequencies[static_cast<std::size_t>(frequency)];
    const map_files::MeasurementFile& file = m_outcome.file;
    std::vector<CFieldPlot::Point> points;
    for (std::size_t k = 0; k < file.values.size(); ++k) {
        const KorvaneMeasuredValue& value = file.values[k];
        if (value.transmitter + 1 == transmitter &&
            file.frequencies[static_cast<std::size_t>(value.frequency)] == chosen) {
            points.push_back({value.receiver + 1, m_outcome.measured[k], m_outcome.modelled[k]});
        }
    }
    m_plot.SetPoints(std::move(points), static_cast<int>(file.xr.size()));
}

void CMeasurementResultDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The mesh square on the left over its scale and the read-out; the choices, the summary and
    // the plot on the right.
    const int scaleHeight = CScaleBar::Height();
    const int rowHeight = m_cmbFrequency.sizeHint().height();
    const int side = std::max(0, std::min(width() / 2, height() - scaleHeight - rowHeight));
    m_viewResult.SetLeft(0);
    m_viewResult.SetTop(0);
    m_viewResult.SetWidth(side);
    m_viewResult.SetHeight(side);
    m_scale.setGeometry(0, side, side, scaleHeight);
    m_scale.SetBar(50, std::max(0, side - 100));
    m_readout.setGeometry(4, side + scaleHeight, std::max(0, side - 8), rowHeight);
    const int left = side + 8;
    m_lblTransmitter.setGeometry(left, 8, 80, rowHeight);
    m_spinTransmitter.setGeometry(left + 84, 8, 70, rowHeight);
    m_lblFrequency.setGeometry(left + 170, 8, 70, rowHeight);
    m_cmbFrequency.setGeometry(left + 244, 8, 110, rowHeight);
    // The layout and the calibration, when there are any, above the summary, each as tall as
    // its wrapped text (the summary of many frequencies takes several lines), the summary no
    // taller than leaves the plot kPlotMinHeight.
    const int textWidth = std::max(0, width() - left - 8);
    const int layoutTop = 16 + rowHeight;
    const int layoutHeight =
        m_outcome.layout.empty() ? 0 : m_lblLayout.heightForWidth(std::max(1, textWidth)) + 4;
    m_lblLayout.setGeometry(left, layoutTop, textWidth, layoutHeight);
    const int summaryTop = layoutTop + layoutHeight;
    const int summaryHeight =
        std::max(2 * rowHeight, std::min(m_lblSummary.heightForWidth(std::max(1, textWidth)) + 4,
                                         height() - summaryTop - kPlotMinHeight));
    m_lblSummary.setGeometry(left, summaryTop, textWidth, summaryHeight);
    const int plotTop = summaryTop + summaryHeight;
    m_plot.setGeometry(left, plotTop, std::max(0, width() - left), std::max(0, height() - plotTop));
}

void CMeasurementResultDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Save picture\u2026"), this,
                   &CMeasurementResultDlg::OnSavePicture);
    menu.addAction(QStringLiteral("Save maps\u2026"), this, &CMeasurementResultDlg::OnSaveMaps);
    AddColourMapChoice(menu, m_viewResult.GetColourMap(),
                       [this](map_files::ColourMap colours) { SetColourMap(colours); });
    menu.exec(event->globalPos());
}

void CMeasurementResultDlg::OnSavePicture() {
    const map_files::PermittivityMap eps{m_outcome.nMesh, m_outcome.eps};
    const map_files::PermittivityMap sigma{m_outcome.nMesh, m_outcome.sigma};
    SaveToChosenFile(this, m_chooseSaveFile, QStringLiteral("Save picture"),
                     QStringLiteral("PNG images (*.png)"), QStringLiteral("The picture"),
                     [&](const std::string& path) {
                         map_files::writeReconstructionImage(path, eps,
                                                             m_outcome.lossy ? &sigma : nullptr);
                     });
}

// <name>-eps.txt with eps' beside the chosen name without its ".txt", and <name>-sigma.txt with
// the conductivity in S/m when the loss was reconstructed.
void CMeasurementResultDlg::OnSaveMaps() {
    const std::optional<QString> chosen = ChooseMapsBaseName(this, m_chooseSaveFile);
    if (!chosen) {
        return;
    }
    const QString& base = *chosen;
    try {
        map_files::writeMapFile((base + QStringLiteral("-eps.txt")).toStdString(),
                                {m_outcome.nMesh, m_outcome.eps});
        if (m_outcome.lossy) {
            map_files::writeMapFile((base + QStringLiteral("-sigma.txt")).toStdString(),
                                    {m_outcome.nMesh, m_outcome.sigma});
        }
    } catch (const std::exception& e) {
        ShowErrorBox(this, SaveErrorText(QStringLiteral("The maps"), e));
    }
}
