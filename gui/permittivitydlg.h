#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

// The small modal dialog "Config" in which the user types the relative permittivity of one mesh
// cell. It opens with the value it was given selected in its field, ready to be typed over; OK
// takes the number in the field (text that is not a number gives 0), Cancel, Escape and the close
// button take nothing. A number that is not finite ("inf", "nan", "1e400") is refused with an error
// box and the dialog stays open with the text; any finite number is taken as it is.
class CPermittivityDlg : public QDialog {
    Q_OBJECT

  public:
    CPermittivityDlg(double value, QWidget* parent);

    // Runs the dialog modally; the caller reads IsCancelled and GetValue afterwards.
    int DoModal();
    bool IsCancelled() const { return m_bCancelled; }
    double GetValue() const { return m_dValue; }

  private:
    // Shows m_dValue in the field, as the dialog does when it opens and when it ends with OK.
    void DoDataExchange();
    void OnBnClickedOk();
    void OnBnClickedCancel();

    QPushButton m_btnOk;
    QPushButton m_btnCancel;
    QGroupBox m_grpPermittivity;
    QLineEdit m_editValue;
    bool m_bCancelled = true;
    double m_dValue;
};
