// Helpers shared by the dialogs of the workbench.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "map_files/colour_map.h"

class QComboBox;
class QMenu;
class QWidget;

// Asks for the path of a file, given the dialog's parent, a caption and a file filter; an empty
// path cancels.
using FileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

// The toolkit's file dialogs: a file to read, a file to write.
QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& filter);
QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& filter);

// The client size of a dialog laid out in dialog units: a horizontal unit is a quarter of the
// template font's average character width, a vertical unit an eighth of its height.
QSize DialogUnitsToPixels(QSize units, const QFont& font);

// The modal message box of a user's error: the text, caption "Error", one OK button.
void ShowErrorBox(QWidget* owner, const QString& text);

// The modal message box of a question: the text, the caption, "Yes" and "No" buttons, "No" the
// default. Returns whether the user answered "Yes".
bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);

// The name that saved maps go beside ("Save maps", map files), without its ".txt"; none when
// the choice was cancelled.
std::optional<QString> ChooseMapsBaseName(QWidget* parent, const FileChooser& chooseSaveFile);

// "<what> cannot be saved: <why>", of a file that could not be written.
QString SaveErrorText(const QString& what, const std::exception& e);

// Asks chooseSaveFile for a file (caption, filter) and has write write it there; nothing when the
// choice was cancelled. A file that cannot be written gets the "Error" box of SaveErrorText(what).
void SaveToChosenFile(QWidget* parent, const FileChooser& chooseSaveFile, const QString& caption,
                      const QString& filter, const QString& what,
                      const std::function<void(const std::string& path)>& write);

// The map views' menu entry "Viridis colours", checked while colours is viridis; choose gets the
// colour map that the user asks for, grey when the entry is unchecked.
void AddColourMapChoice(QMenu& menu, map_files::ColourMap colours,
                        const std::function<void(map_files::ColourMap)>& choose);

// The "Polarisation" choice: "TM (E along the axis)" and "TE (H along the axis)", whose data are
// the KORVANE_POLARISATION_* codes, the one of `polarisation` chosen (TM for an unknown code).
void FillPolarisationChoice(QComboBox& box, int polarisation);

// "polarisation: TE, E along the receivers' circle", as a result view says it of a TE run; empty
// for TM.
QString PolarisationText(int polarisation);
