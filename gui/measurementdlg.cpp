/*
 * Turns a measurement request into editable text fields and back again. The constructor shows the
 * request it is given and connects the signals only afterwards, so filling the fields starts none
 * of the slots. While the dialog is open, a newly chosen Fresnel file refills the layout and
 * polarisation fields, and a change of method may replace the iteration count. OK runs accept,
 * which has ReadFields parse the texts into a fresh request; the stored request changes only when
 * every field passes. Lengths are in metres throughout, while frequencies are typed in GHz and
 * stored in Hz.
 */
#include "gui/measurementdlg.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>

#include "gui/parambar.h"

namespace {

// A value as the fields show it: the shortest text that reads back as the same double.
QString NumberText(double value) {
    // A field that the user leaves alone therefore gives back the value it was filled with: 0.15
    // is shown as 0.15 and parses to the same double.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The number that the whole text spells, or nothing.
std::optional<double> FiniteNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// The whole number that the text spells when it lies from low to high, both included, or nothing.
// Text such as "12.5" or a number too large for an int fails in toInt, and "0" fails the range 1
// to 10000.
std::optional<int> WholeNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? std::optional(value) : std::nullopt;
}

// The words of a list separated by commas or blanks.
QStringList Words(const QString& text) {
    // Skipping empty parts lets "8, 36", "8 36" and " 8,36, " all give the same two words, and a
    // blank field gives none. A comma always separates here, so "0,5" is two numbers and not one
    // half.
    return text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

// The user's own text as the error messages cite it, without the blanks around it.
QString Quoted(const QString& text) {
    return QStringLiteral("\"%1\"").arg(text.trimmed());
}

}  // namespace

CMeasurementDlg::CMeasurementDlg(QWidget* parent, const MeasurementRequest& request,
                                 FileChooser chooseFile)
    : QDialog(parent), m_request(request), m_chooseFile(std::move(chooseFile)) {
    setWindowTitle(QStringLiteral("Open measurement"));
    auto* form = new QFormLayout(this);  // owned by the dialog, as are the widgets it lays out
    auto* fileRow = new QHBoxLayout;
    m_editPath.setText(request.path);
    m_editPath.setMinimumWidth(320);
    m_btnBrowse.setText(QStringLiteral("Browse\u2026"));
    // A push button in a dialog is an auto-default button unless told otherwise, so Enter in a
    // text field could press "Browse…" in place of OK.
    m_btnBrowse.setAutoDefault(false);
    fileRow->addWidget(&m_editPath);
    fileRow->addWidget(&m_btnBrowse);
    form->addRow(QStringLiteral("File"), fileRow);
    m_cmbFormat.addItem(QStringLiteral("Korvane CSV"));
    m_cmbFormat.addItem(QStringLiteral("Fresnel layout (2001, 2005)"));
    // ReadFields, OnBrowse and OnFileChosen all test for index 1 to recognise the Fresnel layout,
    // so the order of these two entries must stay.
    m_cmbFormat.setCurrentIndex(request.fresnel ? 1 : 0);
    form->addRow(QStringLiteral("Format"), &m_cmbFormat);
    const map_files::FresnelOverrides& layout = request.layout;
    // The field holds a pair or nothing. A request with just one of the two counts leaves it
    // empty, which ReadFields takes as both from the file.
    if (layout.transmitters && layout.receivers) {
        m_editAntennas.setText(
            QStringLiteral("%1, %2").arg(*layout.transmitters).arg(*layout.receivers));
    }
    m_editAntennas.setPlaceholderText(QStringLiteral("the file's"));
    form->addRow(QStringLiteral("Fresnel transmitters, receivers"), &m_editAntennas);
    if (layout.txRadius && layout.rxRadius) {
        m_editRadii.setText(NumberText(*layout.txRadius) + QStringLiteral(", ") +
                            NumberText(*layout.rxRadius));
    }
    m_editRadii.setPlaceholderText(QStringLiteral("the file's"));
    form->addRow(QStringLiteral("Fresnel radii tx, rx (m)"), &m_editRadii);
    m_cmbCalibration.addItem(QStringLiteral("Facing receiver"), KORVANE_CALIBRATION_FACING);
    m_cmbCalibration.addItem(QStringLiteral("Least squares"), KORVANE_CALIBRATION_LEAST_SQUARES);
    // findData gives -1 for a value that is not in the list; the first entry is then chosen
    // instead of none.
    m_cmbCalibration.setCurrentIndex(std::max(0, m_cmbCalibration.findData(request.calibration)));
    form->addRow(QStringLiteral("Fresnel calibration"), &m_cmbCalibration);
    FillPolarisationChoice(m_cmbPolarisation, request.polarisation);
    form->addRow(QStringLiteral("Polarisation"), &m_cmbPolarisation);
    // The request's layout and polarisation belong to this path already. Remembering it keeps
    // OnFileChosen from overwriting them when the user merely leaves the path field.
    if (request.fresnel) {
        m_layoutPath = request.path;
    }
    m_editMesh.setText(QString::number(request.nMesh));
    form->addRow(QStringLiteral("Mesh (N x N)"), &m_editMesh);
    m_editSide.setText(NumberText(request.side));
    form->addRow(QStringLiteral("Domain side (m)"), &m_editSide);
    m_editCentre.setText(NumberText(request.cx) + QStringLiteral(", ") + NumberText(request.cy));
    form->addRow(QStringLiteral("Domain centre x, y (m)"), &m_editCentre);
    QStringList frequencies;
    // Shown in GHz, so 2.5e9 Hz appears as 2.5; ReadFields multiplies by 1e9 again. An empty list
    // leaves the field empty, with the placeholder showing.
    for (const double f : request.frequencies) {
        frequencies << NumberText(f / 1e9);
    }
    m_editFrequencies.setText(frequencies.join(QStringLiteral(", ")));
    m_editFrequencies.setPlaceholderText(QStringLiteral("all of the file's"));
    form->addRow(QStringLiteral("Frequencies (GHz)"), &m_editFrequencies);
    for (const auto& [name, method] : MethodChoices()) {
        if (method != KORVANE_METHOD_SEARCH) {  // the search inverts synthetic runs only
            m_cmbMethod.addItem(name, method);
        }
    }
    // A request for the search method finds no entry here, so the first method of the list is
    // shown.
    m_cmbMethod.setCurrentIndex(std::max(0, m_cmbMethod.findData(request.method)));
    form->addRow(QStringLiteral("Method"), &m_cmbMethod);
    m_editIterations.setText(QString::number(request.iterations));
    form->addRow(QStringLiteral("Iterations per frequency"), &m_editIterations);
    m_editSnr.setText(request.snrDb ? NumberText(*request.snrDb) : QString());
    m_editSnr.setPlaceholderText(QStringLiteral("unknown"));
    form->addRow(QStringLiteral("Noise, SNR (dB)"), &m_editSnr);
    m_chkLossy.setText(QStringLiteral("Reconstruct the loss too"));
    m_chkLossy.setChecked(request.lossy);
    form->addRow(QString(), &m_chkLossy);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMeasurementDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMeasurementDlg::reject);
    connect(&m_btnBrowse, &QPushButton::clicked, this, &CMeasurementDlg::OnBrowse);
    connect(&m_editPath, &QLineEdit::editingFinished, this, &CMeasurementDlg::OnFileChosen);
    connect(&m_cmbFormat, &QComboBox::currentIndexChanged, this, &CMeasurementDlg::OnFileChosen);
    connect(&m_cmbMethod, &QComboBox::currentIndexChanged, this, &CMeasurementDlg::OnMethodChanged);
    // textEdited fires for the user's typing but not for setText, so the counts that
    // OnMethodChanged writes do not mark the field as typed.
    connect(&m_editIterations, &QLineEdit::textEdited, this, [this] { m_bIterationsTyped = true; });
}

void CMeasurementDlg::OnMethodChanged() {
    if (m_bIterationsTyped) {
        return;
    }
    const QString shown = m_editIterations.text().trimmed();
    // The count shown is compared with the count of each method on offer, not just that of the
    // method left. A count from the request that matches none of them was chosen on purpose, so it
    // stays when the method changes.
    for (int i = 0; i < m_cmbMethod.count(); ++i) {
        if (shown ==
            QString::number(korvaneMeasurementIterations(m_cmbMethod.itemData(i).toInt()))) {
            m_editIterations.setText(
                QString::number(korvaneMeasurementIterations(m_cmbMethod.currentData().toInt())));
            return;
        }
    }
}

void CMeasurementDlg::OnBrowse() {
    const bool fresnel = m_cmbFormat.currentIndex() == 1;
    const QString path =
        m_chooseFile(this, QStringLiteral("Open measurement"),
                     fresnel ? QStringLiteral("Fresnel layout (*.txt *.exp *.dat);;All files (*)")
                             : QStringLiteral("Korvane measurements (*.csv);;All files (*)"));
    // An empty path leaves the field as it was. setText does not emit editingFinished, so the new
    // path has to be passed on by hand.
    if (!path.isEmpty()) {
        m_editPath.setText(path);
        OnFileChosen();
    }
}

void CMeasurementDlg::OnFileChosen() {
    const QString path = m_editPath.text().trimmed();
    // editingFinished comes with Enter and with each loss of focus, often with the path unchanged.
    // Without the last test, the counts and radii that the user typed over the file's would be
    // lost each time, and also on switching the format to CSV and back.
    if (m_cmbFormat.currentIndex() != 1 || path.isEmpty() || path == m_layoutPath) {
        return;
    }
    // Set before the file is read, so a file that cannot be read is not tried again until the path
    // changes.
    m_layoutPath = path;
    // Only the file's name counts, not its folders, and the match is case-sensitive. The indices
    // rely on FillPolarisationChoice listing TM first and TE second.
    m_cmbPolarisation.setCurrentIndex(
        QFileInfo(path).fileName().contains(QStringLiteral("TE")) ? 1 : 0);
    // Emptied before reading, so that a failure cannot leave the previous file's layout beside the
    // new path.
    m_editAntennas.clear();
    m_editRadii.clear();
    try {
        const map_files::FresnelLayout layout =
            map_files::readFresnelFile(path.toStdString()).layout;
        m_editAntennas.setText(
            QStringLiteral("%1, %2").arg(layout.transmitters).arg(layout.receivers));
        m_editRadii.setText(NumberText(layout.txRadius) + QStringLiteral(", ") +
                            NumberText(layout.rxRadius));
    } catch (const std::exception&) {
        // The fields stay empty: reading the file on OK gives the reader's message.
    }
}

std::optional<MeasurementRequest> CMeasurementDlg::ReadFields(QString* error) const {
    // Starts from the defaults and not from m_request, so an emptied optional field really means
    // "not given" and no earlier value survives. The caller must pass a valid error pointer; it is
    // written only when nothing is returned.
    MeasurementRequest r;
    r.path = m_editPath.text().trimmed();
    r.fresnel = m_cmbFormat.currentIndex() == 1;
    r.lossy = m_chkLossy.isChecked();
    r.method = m_cmbMethod.currentData().toInt();
    r.calibration = m_cmbCalibration.currentData().toInt();
    r.polarisation = m_cmbPolarisation.currentData().toInt();
    if (r.path.isEmpty()) {
        *error = QStringLiteral("Choose the measurement's file.");
        return std::nullopt;
    }
    const QStringList antennas = Words(m_editAntennas.text());
    // No words leave both counts unset, which stands for the file's own. With words there must be
    // exactly two: "8" or "8, 36, 2" leaves both unset and ends in the message below.
    if (!antennas.isEmpty()) {
        r.layout.transmitters =
            antennas.size() == 2 ? WholeNumber(antennas[0], 1, 10000) : std::nullopt;
        r.layout.receivers =
            antennas.size() == 2 ? WholeNumber(antennas[1], 1, 10000) : std::nullopt;
        if (!r.layout.transmitters || !r.layout.receivers) {
            *error = QStringLiteral(
                         "\"Fresnel transmitters, receivers\" must be two whole numbers "
                         "from 1 to 10000, or empty for the file's, not %1.")
                         .arg(Quoted(m_editAntennas.text()));
            return std::nullopt;
        }
    }
    const QStringList radii = Words(m_editRadii.text());
    if (!radii.isEmpty()) {
        r.layout.txRadius = radii.size() == 2 ? FiniteNumber(radii[0]) : std::nullopt;
        r.layout.rxRadius = radii.size() == 2 ? FiniteNumber(radii[1]) : std::nullopt;
        // FiniteNumber has already refused infinities and NaN, so what remains to refuse is a
        // missing number, zero and negative radii.
        if (!r.layout.txRadius || !r.layout.rxRadius || !(*r.layout.txRadius > 0) ||
            !(*r.layout.rxRadius > 0)) {
            *error = QStringLiteral(
                         "\"Fresnel radii\" must be two lengths above 0 in metres, or empty "
                         "for the file's, not %1.")
                         .arg(Quoted(m_editRadii.text()));
            return std::nullopt;
        }
    }
    const std::optional<int> n = WholeNumber(m_editMesh.text(), 1, kMaxMesh);
    // In the message the user's text is put in by the last arg call. Put in earlier, a typed "%2"
    // would itself be taken for a place to fill.
    if (!n) {
        *error = QStringLiteral("\"Mesh\" must be a whole number from 1 to %1, not %2.")
                     .arg(kMaxMesh)
                     .arg(Quoted(m_editMesh.text()));
        return std::nullopt;
    }
    r.nMesh = *n;
    const std::optional<double> side = FiniteNumber(m_editSide.text());
    if (!side || !(*side > 0)) {
        *error = QStringLiteral("\"Domain side\" must be a length above 0 in metres, not %1.")
                     .arg(Quoted(m_editSide.text()));
        return std::nullopt;
    }
    r.side = *side;
    const QStringList centre = Words(m_editCentre.text());
    // The centre may be negative or zero, unlike the side, so being finite is the only condition
    // on each coordinate.
    const std::optional<double> cx = centre.size() == 2 ? FiniteNumber(centre[0]) : std::nullopt;
    const std::optional<double> cy = centre.size() == 2 ? FiniteNumber(centre[1]) : std::nullopt;
    if (!cx || !cy) {
        *error = QStringLiteral("\"Domain centre\" must be two numbers x, y in metres, not %1.")
                     .arg(Quoted(m_editCentre.text()));
        return std::nullopt;
    }
    r.cx = *cx;
    r.cy = *cy;
    // An empty field runs no pass and leaves the list empty, which means all of the file's
    // frequencies. "2, 4" gives 2e9 and 4e9 Hz in the order typed, and the first bad word alone is
    // cited.
    for (const QString& word : Words(m_editFrequencies.text())) {
        const std::optional<double> ghz = FiniteNumber(word);
        if (!ghz || !(*ghz > 0)) {
            *error = QStringLiteral(
                         "\"Frequencies\" must be frequencies above 0 in GHz, "
                         "separated by commas; %1 is not one.")
                         .arg(Quoted(word));
            return std::nullopt;
        }
        r.frequencies.push_back(*ghz * 1e9);
    }
    const std::optional<int> iterations = WholeNumber(m_editIterations.text(), 1, 10000);
    if (!iterations) {
        *error = QStringLiteral(
                     "\"Iterations per frequency\" must be a whole number from 1 to "
                     "10000, not %1.")
                     .arg(Quoted(m_editIterations.text()));
        return std::nullopt;
    }
    r.iterations = *iterations;
    // Blank means that the noise is unknown and leaves snrDb unset. Any finite number passes,
    // negative ones too, since an SNR below 0 dB is noise stronger than the signal.
    if (!m_editSnr.text().trimmed().isEmpty()) {
        r.snrDb = FiniteNumber(m_editSnr.text());
        if (!r.snrDb) {
            *error = QStringLiteral(
                         "\"Noise, SNR\" must be a number of dB, or empty when the noise is "
                         "unknown, not %1.")
                         .arg(Quoted(m_editSnr.text()));
            return std::nullopt;
        }
    }
    return r;
}

void CMeasurementDlg::accept() {
    QString error;
    const std::optional<MeasurementRequest> request = ReadFields(&error);
    // Returning without QDialog::accept keeps the dialog open with the texts as typed, so the user
    // can correct the one field named.
    if (!request) {
        ShowErrorBox(this, error);
        return;
    }
    // Stored before the dialog closes, so GetRequest holds the new values once exec returns. After
    // Cancel it still holds the former ones.
    m_request = *request;
    QDialog::accept();
}
