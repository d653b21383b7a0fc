// Answering the modal dialogs that the code under test opens: a poll on the UI thread finds the
// dialog once it runs and hands it to the test's answer; and the moves made in them: menus,
// context menus, form fields and the buttons of a button box.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

// Runs answer(dialog) on the first modal widget of type T, polling every 10 ms for as long as
// context lives.
template <typename T, typename Answer>
void AnswerModal(QObject* context, Answer answer) {
    QTimer::singleShot(10, context, [context, answer]() {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            answer(dialog);
            return;
        }
        AnswerModal<T>(context, answer);
    });
}

// What a message box showed.
struct MessageSeen {
    QString caption;
    QString text;
    int count = 0;
};

// Notes the next message box and clicks its OK button.
inline void CloseMessageBox(QObject* context, MessageSeen* seen) {
    AnswerModal<QMessageBox>(context, [seen](QMessageBox* box) {
        seen->caption = box->windowTitle();
        seen->text = box->text();
        ++seen->count;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
}

// Answers the next "Config" dialog: types text into its field and clicks OK.
inline void AnswerConfig(QObject* context, const QString& text) {
    AnswerModal<QDialog>(context, [text](QDialog* dialog) {
        if (dialog->windowTitle() != QStringLiteral("Config")) {
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
    });
}

// Clicks the entry of the next pop-up menu whose text starts with text; the menu is closed when
// it has none. Notes the entries' texts in *entries when given.
inline void ChooseMenuEntry(QObject* context, const QString& text, QStringList* entries = nullptr) {
    QTimer::singleShot(10, context, [context, text, entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ChooseMenuEntry(context, text, entries);
            return;
        }
        for (QAction* action : menu->actions()) {
            if (entries != nullptr && !action->isSeparator()) {
                entries->push_back(action->text());
            }
        }
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->text().startsWith(text)) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
}

// Gives the view the context menu request of a right click at pos and clicks the menu entry with
// the given text.
inline void ChooseFromContextMenu(QWidget* view, QPoint pos, const QString& text) {
    ChooseMenuEntry(view, text);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->mapToGlobal(pos));
    QApplication::sendEvent(view, &event);
}

// The field of the dialog's row with this label.
template <typename Field = QLineEdit>
Field* SceneField(QWidget* dialog, const QString& label) {
    auto* form = dialog->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* name = form->itemAt(row, QFormLayout::LabelRole);
        auto* text = name != nullptr ? qobject_cast<QLabel*>(name->widget()) : nullptr;
        if (text != nullptr && text->text() == label) {
            return qobject_cast<Field*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        }
    }
    return nullptr;
}

inline void TypeOver(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

inline void ClickDialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}
