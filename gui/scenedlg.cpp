#include "gui/scenedlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <cmath>

#include "gui/dialogs.h"

namespace {

// A length, a frequency or a ratio as the fields show it: empty for the default (0 or infinity).
QString ValueText(double value, double scale = 1) {
    return value == 0 || std::isinf(value)
               ? QString()
               : QString::number(value / scale, 'g', QLocale::FloatingPointShortest);
}

// Nothing for an empty field; the number the whole text spells otherwise (NaN when it spells
// none).
std::optional<double> NumberIn(const QLineEdit& field) {
    const QString text = field.text().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : std::nan("");
}

QString Quoted(const QLineEdit& field) {
    return QStringLiteral("\"%1\"").arg(field.text().trimmed());
}

}  // namespace

CSceneDlg::CSceneDlg(QWidget* parent, const SceneSettings& scene)
    : QDialog(parent), m_scene(scene) {
    setWindowTitle(QStringLiteral("Scene"));
    auto* form = new QFormLayout(this);  // owned by the dialog, as are the widgets it lays out
    const auto row = [form](const QString& label, QLineEdit& field, const QString& text,
                            const QString& byDefault) {
        field.setText(text);
        field.setPlaceholderText(byDefault);
        form->addRow(label, &field);
    };
    row(QStringLiteral("Domain side"), m_editSide, ValueText(scene.side),
        QStringLiteral("one wavelength"));
    row(QStringLiteral("Receivers"), m_editReceivers, QString::number(scene.receivers), {});
    row(QStringLiteral("Receivers' radius"), m_editRadius, ValueText(scene.radius),
        QStringLiteral("three wavelengths"));
    row(QStringLiteral("Incidences"), m_editIncidences, QString::number(scene.incidences), {});
    row(QStringLiteral("Frequency (GHz)"), m_editFrequency, ValueText(scene.frequency, 1e9),
        QStringLiteral("the panel's wavelength"));
    row(QStringLiteral("Noise, SNR (dB)"), m_editSnr, ValueText(scene.snrDb),
        QStringLiteral("none"));
    row(QStringLiteral("Data mesh, times finer"), m_editRefinement,
        QString::number(scene.dataRefinement), {});
    FillPolarisationChoice(m_cmbPolarisation, scene.polarisation);
    form->addRow(QStringLiteral("Polarisation"), &m_cmbPolarisation);
    form->addRow(new QLabel(QStringLiteral("Lengths are in the unit of the wavelength, or in "
                                           "metres with a frequency."),
                            this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSceneDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSceneDlg::reject);
}

std::optional<SceneSettings> CSceneDlg::ReadFields(QString* error) const {
    SceneSettings s;
    const auto fail = [error](const QString& text) {
        *error = text;
        return std::nullopt;
    };
    const auto positive = [](std::optional<double> v) { return !v || *v > 0; };
    const std::optional<double> side = NumberIn(m_editSide);
    if (!positive(side)) {
        return fail(QStringLiteral("\"Domain side\" must be a length above 0, or empty for one "
                                   "wavelength, not %1.")
                        .arg(Quoted(m_editSide)));
    }
    s.side = side.value_or(0);
    const std::optional<double> receivers = NumberIn(m_editReceivers);
    if (!receivers || !(*receivers >= 1 && *receivers <= 10000) ||
        *receivers != std::floor(*receivers)) {
        return fail(QStringLiteral("\"Receivers\" must be a whole number from 1 to 10000, not %1.")
                        .arg(Quoted(m_editReceivers)));
    }
    s.receivers = static_cast<int>(*receivers);
    const std::optional<double> radius = NumberIn(m_editRadius);
    if (!positive(radius)) {
        return fail(QStringLiteral("\"Receivers' radius\" must be a length above 0, or empty for "
                                   "three wavelengths, not %1.")
                        .arg(Quoted(m_editRadius)));
    }
    if (radius && side && !(*radius > *side / std::sqrt(2.0))) {
        return fail(QStringLiteral("\"Receivers' radius\" %1 must lie outside the domain: above "
                                   "its half-diagonal %2.")
                        .arg(*radius)
                        .arg(*side / std::sqrt(2.0)));
    }
    s.radius = radius.value_or(0);
    const std::optional<double> incidences = NumberIn(m_editIncidences);
    if (!incidences || !(*incidences >= 1 && *incidences <= 1000) ||
        *incidences != std::floor(*incidences)) {
        return fail(QStringLiteral("\"Incidences\" must be a whole number from 1 to 1000, not %1.")
                        .arg(Quoted(m_editIncidences)));
    }
    s.incidences = static_cast<int>(*incidences);
    const std::optional<double> ghz = NumberIn(m_editFrequency);
    if (!positive(ghz)) {
        return fail(QStringLiteral("\"Frequency\" must be above 0 GHz, or empty for the panel's "
                                   "wavelength, not %1.")
                        .arg(Quoted(m_editFrequency)));
    }
    s.frequency = ghz.value_or(0) * 1e9;
    const std::optional<double> snr = NumberIn(m_editSnr);
    if (snr && std::isnan(*snr)) {
        return fail(QStringLiteral("\"Noise, SNR\" must be a number of dB, or empty for no "
                                   "noise, not %1.")
                        .arg(Quoted(m_editSnr)));
    }
    s.snrDb = snr.value_or(std::numeric_limits<double>::infinity());
    const std::optional<double> refinement = NumberIn(m_editRefinement);
    if (!refinement || !(*refinement >= 1 && *refinement <= 16) ||
        *refinement != std::floor(*refinement)) {
        return fail(QStringLiteral("\"Data mesh, times finer\" must be a whole number from 1 (the "
                                   "mesh itself) to 16, not %1.")
                        .arg(Quoted(m_editRefinement)));
    }
    s.dataRefinement = static_cast<int>(*refinement);
    s.polarisation = m_cmbPolarisation.currentData().toInt();
    return s;
}

void CSceneDlg::accept() {
    QString error;
    const std::optional<SceneSettings> scene = ReadFields(&error);
    if (!scene) {
        ShowErrorBox(this, error);
        return;
    }
    m_scene = *scene;
    QDialog::accept();
}
