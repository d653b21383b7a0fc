// The README's pictures of the workbench, drawn headless at 1024 x 700 by real runs of the
// library, each saved only when asked for:
//   KORVANE_SCREENSHOT_PICTURE=path  the main window after a 16 x 16 Gauss-Newton run on
//                                    docs/example-16.txt, beside its "Image" view;
//   KORVANE_COMPARE_PICTURE=path     the "Compare" window of four methods on a noisy disc.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "gui/comparedlg.h"
#include "gui/compareresultdlg.h"
#include "gui/guidlg.h"
#include "gui/imagedlg.h"
#include "gui/scenedlg.h"
#include "modal.h"
#include "modalanswer.h"
#include "workbench.h"

namespace {

const QSize kPictureSize(1024, 700);

class ReadmePicture : public WorkbenchTest {
  protected:
    // The path that the variable names; the test is skipped when it names none.
    QString PathOrSkip(const char* variable) {
        const QString path = qEnvironmentVariable(variable);
        if (path.isEmpty()) {
            skipped = true;
        }
        return path;
    }

    // The workbench on the library, polling its progress as often as given.
    void ShowWorkbench(std::chrono::milliseconds poll) {
        dlg = std::make_unique<CGuiDlg>(&LibrarySolverCall, poll, korvaneRequestStop);
        dlg->resize(kPictureSize);
        ShowDialog();
    }

    // Picks the entry `down` places below the first of the panel's list at y.
    void Choose(int y, int down) {
        auto* list = PanelControlAt<QComboBox>(150, y);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int k = 0; k < down; ++k) {
            QTest::keyClick(list, Qt::Key_Down);
        }
    }

    bool skipped = false;
};

// Clicks the check box on its indicator.
void Check(QWidget* dialog, const QString& name) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->text() == name) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
            return;
        }
    }
    ADD_FAILURE() << "no check box " << name.toStdString();
}

// A disc of eps 2 and radius 0.3 wavelengths in the middle of the physical model's domain, one
// wavelength wide, on n x n cells: the cells whose centres lie inside it.
void WriteDisc(const std::string& path, int n) {
    std::ofstream file(path);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double cx = (x + 0.5) / n - 0.5;
            const double cy = (y + 0.5) / n - 0.5;
            file << (std::hypot(cx, cy) < 0.3 ? "2" : "1") << (x + 1 < n ? " " : "\n");
        }
    }
}

TEST_F(ReadmePicture, MainWindowBesideTheImageView) {
    const QString path = PathOrSkip("KORVANE_SCREENSHOT_PICTURE");
    if (skipped) {
        GTEST_SKIP() << "KORVANE_SCREENSHOT_PICTURE names no file";
    }
    // At the window's own poll of 1.7 s the run, about half a second, ends before a poll: the
    // mesh keeps the drawn map.
    ShowWorkbench(std::chrono::milliseconds(1700));
    const std::filesystem::path example =
        std::filesystem::path(__FILE__).parent_path() / "../../docs/example-16.txt";
    ASSERT_TRUE(dlg->OpenMap(QString::fromStdString(example.string())));
    Choose(311, 1);  // "Gauss-Newton"
    bool saved = false;
    AnswerModal<CImageDlg>(dlg.get(), [&](CImageDlg* image) {
        image->resize(kPictureSize);
        QCoreApplication::processEvents();
        QImage picture(2 * kPictureSize.width(), kPictureSize.height(), QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, dlg->grab());
        painter.drawPixmap(kPictureSize.width(), 0, image->grab());
        painter.end();
        saved = picture.save(path);
        QTest::keyClick(image, Qt::Key_Escape);
    });
    Run();
    EXPECT_TRUE(saved);
}

TEST_F(ReadmePicture, CompareWindow) {
    const QString path = PathOrSkip("KORVANE_COMPARE_PICTURE");
    if (skipped) {
        GTEST_SKIP() << "KORVANE_COMPARE_PICTURE names no file";
    }
    ShowWorkbench(std::chrono::milliseconds(40));
    const std::string disc = runtimeDir + "/disc16.txt";
    WriteDisc(disc, 16);
    ASSERT_TRUE(dlg->OpenMap(QString::fromStdString(disc)));
    SetField(190, QStringLiteral("200"));
    AnswerModal<CSceneDlg>(dlg.get(), [](CSceneDlg* scene) {
        TypeOver(SceneField(scene, QStringLiteral("Noise, SNR (dB)")), QStringLiteral("30"));
        TypeOver(SceneField(scene, QStringLiteral("Data mesh, times finer")), QStringLiteral("2"));
        ClickDialogButton(scene, QDialogButtonBox::Ok);
    });
    Press(391);
    AnswerModal<CCompareDlg>(dlg.get(), [](CCompareDlg* choice) {
        for (const char* method : {"Gauss-Newton", "BIM", "CSI", "MR-CSI"}) {
            Check(choice, QString::fromUtf8(method));
        }
        ClickDialogButton(choice, QDialogButtonBox::Ok);
    });
    bool saved = false;
    AnswerModal<CCompareResultDlg>(dlg.get(), [&](CCompareResultDlg* window) {
        window->resize(kPictureSize);
        QCoreApplication::processEvents();
        saved = window->grab().save(path);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    Press(470);
    EXPECT_TRUE(saved);
}

}  // namespace
