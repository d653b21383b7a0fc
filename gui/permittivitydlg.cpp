#include "gui/permittivitydlg.h"

#include <QFont>
#include <QFontMetrics>
#include <cmath>

#include "gui/dialogs.h"
#include "gui/numbertext.h"

namespace {

// The dialog's layout, in dialog units: a horizontal unit is a quarter of the dialog font's
// average character width, a vertical unit an eighth of its height.
constexpr QSize kDialogSize(259, 110);
constexpr QRect kOkRect(143, 89, 50, 14);
constexpr QRect kCancelRect(200, 89, 50, 14);
constexpr QRect kGroupRect(7, 7, 243, 70);
constexpr QRect kEditRect(15, 22, 92, 14);

// The dialog font: "MS Shell Dlg" at 8 points where it exists, else its metric stand-in.
QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("Liberation Sans")});
    font.setPointSize(8);
    return font;
}

// Dialog units to pixels, rounded to the nearest pixel.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int alphabet = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_baseX = (alphabet / 26 + 1) / 2;  // the average width of a letter, rounded
        m_baseY = metrics.height();
    }

    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect Rect(const QRect& units) const {
        return QRect(X(units.x()), Y(units.y()), X(units.width()), Y(units.height()));
    }

  private:
    int m_baseX = 0;
    int m_baseY = 0;
};

}  // namespace

CPermittivityDlg::CPermittivityDlg(double value, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_btnOk(QStringLiteral("OK"), this),
      m_btnCancel(QStringLiteral("Cancel"), this),
      m_grpPermittivity(QStringLiteral("Permittivity"), this),
      m_editValue(this),
      m_dValue(value) {
    setWindowTitle(QStringLiteral("Config"));
    setModal(true);
    setFont(DialogFont());

    const DialogUnits units(font());
    setFixedSize(units.X(kDialogSize.width()), units.Y(kDialogSize.height()));
    m_btnOk.setGeometry(units.Rect(kOkRect));
    m_btnCancel.setGeometry(units.Rect(kCancelRect));
    m_grpPermittivity.setGeometry(units.Rect(kGroupRect));
    m_editValue.setGeometry(units.Rect(kEditRect));
    m_editValue.raise();

    m_btnOk.setDefault(true);
    m_grpPermittivity.setFocusPolicy(Qt::NoFocus);
    setTabOrder(&m_btnOk, &m_btnCancel);
    setTabOrder(&m_btnCancel, &m_editValue);

    connect(&m_btnOk, &QPushButton::clicked, this, &CPermittivityDlg::OnBnClickedOk);
    connect(&m_btnCancel, &QPushButton::clicked, this, &CPermittivityDlg::OnBnClickedCancel);

    DoDataExchange();
    // The field has the focus with its text selected, so that typing replaces the value at once
    // (the first tab stop stays OK).
    m_editValue.setFocus();
    m_editValue.selectAll();
}

int CPermittivityDlg::DoModal() {
    return exec();
}

void CPermittivityDlg::DoDataExchange() {
    m_editValue.setText(permittivityText(m_dValue));
}

void CPermittivityDlg::OnBnClickedOk() {
    const double value = textToDouble(m_editValue.text());
    if (!std::isfinite(value)) {
        // Neither the grey scale of the mesh nor the solver can place an infinity or a NaN.
        ShowErrorBox(this, QStringLiteral("The permittivity must be a finite number."));
        m_editValue.setFocus();
        m_editValue.selectAll();
        return;
    }
    m_dValue = value;
    m_bCancelled = false;
    DoDataExchange();
    accept();
}

void CPermittivityDlg::OnBnClickedCancel() {
    reject();
}
