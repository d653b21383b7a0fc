// The main dialog under test, in a runtime directory of the test's own (so that the progress file
// is the test's too), and the moves a user makes on it: pressing the panel's buttons, making a
// mesh, pointing at a cell, running.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/guidlg.h"
#include "gui/paramview.h"
#include "korvane/korvane.h"
#include "modal.h"

class WorkbenchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/korvane-gui-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        runtimeDir = dir;
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
        progressPath = korvane::progressFilePath();
    }

    void TearDown() override {
        dlg.reset();
        std::filesystem::remove_all(runtimeDir);
    }

    // Shows dlg and finds its mesh view.
    void ShowDialog() {
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        view = dynamic_cast<CParamView*>(dlg->childAt(dlg->width() - 10, dlg->height() / 2));
        ASSERT_NE(view, nullptr);
    }

    template <typename T>
    T* PanelControlAt(int x, int y) {
        return qobject_cast<T*>(dlg->childAt(300 + x, y));
    }

    void SetField(int fieldY, const QString& text) {
        auto* field = PanelControlAt<QLineEdit>(150, fieldY);
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }

    void Press(int buttonY) {
        QTest::mouseClick(PanelControlAt<QPushButton>(150, buttonY), Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }

    // A new n x n mesh; a drawn map is discarded with "Yes".
    void MakeMesh(int n) {
        if (view->HoldsDrawnMap()) {
            AnswerModal<QMessageBox>(dlg.get(), [](QMessageBox* box) {
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            });
        }
        SetField(150, QString::number(n));
        Press(230);
        ASSERT_EQ(view->GetMeshSize(), n);
    }

    // The centre of cell (x, y): the square keeps a margin of at least 50 pixels and is centred
    // in the view.
    QPoint CellCentre(int x, int y) const {
        const int n = view->GetMeshSize();
        const int side = std::min(view->width() - 100, view->height() - 100);
        const double cell = static_cast<double>(side) / n;
        return {qRound((view->width() - side) / 2.0 + (x + 0.5) * cell),
                qRound((view->height() - side) / 2.0 + (y + 0.5) * cell)};
    }

    // The colour at the centre of cell (x, y), as the view is drawn now.
    QColor ColourAt(int x, int y) {
        const QImage image = view->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint centre = CellCentre(x, y);
        return image.pixelColor(QPoint(qRound(centre.x() * ratio), qRound(centre.y() * ratio)));
    }

    // A key of one of the window's shortcuts, to the window. The offscreen platform leaves no
    // window active once a modal dialog or a menu has closed, as a window manager does; the
    // shortcuts of a window work only while it is active.
    void ShortcutKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        QTest::keyClick(dlg.get(), key, modifiers);
    }

    // Presses "Run" and lets the run go on (the handler runs inside) until it has ended.
    void Run() {
        Press(270);
        QElapsedTimer clock;
        clock.start();
        while (dlg->IsRunning() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_FALSE(dlg->IsRunning());
    }

    std::string runtimeDir;
    std::string progressPath;
    std::unique_ptr<CGuiDlg> dlg;
    CParamView* view = nullptr;
};
