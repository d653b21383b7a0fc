#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

// The dialog's button that reads text, or null.
inline QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Answers the next modal dialog: from the event loop that the dialog runs, polls for the active
// modal widget and hands it to answer once. The poll lives as long as this object, so it cannot
// reach into a later test's dialog.
class ModalAnswer {
  public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer, int timeoutMs = 5000)
        : m_answer(std::move(answer)), m_timeoutMs(timeoutMs) {
        m_clock.start();
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start();
    }

    bool Answered() const { return m_answered; }

  private:
    void Poll() {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            m_poll.stop();
            m_answered = true;
            m_answer(dialog);
        } else if (m_clock.elapsed() > m_timeoutMs) {
            m_poll.stop();
        }
    }

    std::function<void(QWidget*)> m_answer;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QTimer m_poll;
    bool m_answered = false;
};
