// "Compare": which methods to run side by side on one measurement of the physical model. One
// check box per method that the physical model offers; OK refuses an empty choice with the "Error"
// box and the dialog stays with what was checked.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <vector>

class CCompareDlg : public QDialog {
    Q_OBJECT

  public:
    // checked: the methods (KORVANE_METHOD_*) that are checked when it opens.
    CCompareDlg(QWidget* parent, const std::vector<int>& checked);

    // The methods checked at the last accepted OK, in the order of the list.
    const std::vector<int>& GetMethods() const { return m_methods; }

  public slots:
    void accept() override;

  private:
    std::vector<int> CheckedMethods() const;

    std::vector<int> m_methods;
    // The check boxes, owned by the dialog, with their methods.
    std::vector<std::pair<QCheckBox*, int>> m_boxes;
};
