// Helpers shared by the dialogs of the workbench.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

// The client size of a dialog laid out in dialog units: a horizontal unit is a quarter of the
// template font's average character width, a vertical unit an eighth of its height.
QSize DialogUnitsToPixels(QSize units, const QFont& font);

// The modal message box of a user's error: the text, caption "Error", one OK button.
void ShowErrorBox(QWidget* owner, const QString& text);
