#include "gui/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>

#include "korvane/korvane.h"

QSize DialogUnitsToPixels(QSize units, const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    return {units.width() * baseX / 4, units.height() * baseY / 8};
}

void ShowErrorBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), text, QMessageBox::Ok, owner);
    box.exec();
}

bool AskYesNo(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> ChooseMapsBaseName(QWidget* parent, const FileChooser& chooseSaveFile) {
    QString base =
        chooseSaveFile(parent, QStringLiteral("Save maps"), QStringLiteral("Map files (*.txt)"));
    if (base.isEmpty()) {
        return std::nullopt;
    }
    if (base.endsWith(QStringLiteral(".txt"))) {
        base.chop(4);
    }
    return base;
}

QString SaveErrorText(const QString& what, const std::exception& e) {
    return QStringLiteral("%1 cannot be saved: %2").arg(what, QString::fromStdString(e.what()));
}

void SaveToChosenFile(QWidget* parent, const FileChooser& chooseSaveFile, const QString& caption,
                      const QString& filter, const QString& what,
                      const std::function<void(const std::string& path)>& write) {
    const QString path = chooseSaveFile(parent, caption, filter);
    if (path.isEmpty()) {
        return;
    }
    try {
        write(path.toStdString());
    } catch (const std::exception& e) {
        ShowErrorBox(parent, SaveErrorText(what, e));
    }
}

QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

void AddColourMapChoice(QMenu& menu, map_files::ColourMap colours,
                        const std::function<void(map_files::ColourMap)>& choose) {
    QAction* viridis = menu.addAction(QStringLiteral("Viridis colours"));
    viridis->setCheckable(true);
    viridis->setChecked(colours == map_files::ColourMap::viridis);
    QObject::connect(viridis, &QAction::toggled, &menu, [choose](bool on) {
        choose(on ? map_files::ColourMap::viridis : map_files::ColourMap::grey);
    });
}

void FillPolarisationChoice(QComboBox& box, int polarisation) {
    box.addItem(QStringLiteral("TM (E along the axis)"), KORVANE_POLARISATION_TM);
    box.addItem(QStringLiteral("TE (H along the axis)"), KORVANE_POLARISATION_TE);
    box.setCurrentIndex(std::max(0, box.findData(polarisation)));
}

QString PolarisationText(int polarisation) {
    return polarisation == KORVANE_POLARISATION_TE
               ? QStringLiteral("polarisation: TE, E along the receivers' circle")
               : QString();
}
