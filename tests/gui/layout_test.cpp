// The main window from its smallest supported size, 1024 x 700, up: every control inside its
// parent, the guide's text whole inside the wizard bar, the mesh view over the rest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "gui/guidlg.h"
#include "gui/wizardbar.h"
#include "modal.h"
#include "workbench.h"

namespace {

mxArray* NoLayoutRun(mxArray* const[6], const KorvaneRunSettings&) {
    ADD_FAILURE() << "no run was expected";
    return nullptr;
}

std::string SizeName(const ::testing::TestParamInfo<QSize>& info) {
    return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
}

class MainWindowLayout : public WorkbenchTest, public ::testing::WithParamInterface<QSize> {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(&NoLayoutRun);
        dlg->resize(GetParam());
        ShowDialog();
        ASSERT_EQ(dlg->size(), GetParam());
    }

    // The guide's text lies inside the wizard bar, and its last line is drawn there: "inversion."
    // in the text's grey.
    void ExpectTheWholeGuide() {
        auto* bar = dynamic_cast<CWizardBar*>(dlg->childAt(150, 50));
        ASSERT_NE(bar, nullptr);
        const QRectF text = bar->StepTextBounds(0);
        EXPECT_TRUE(QRectF(bar->rect()).contains(text))
            << "the guide ends at " << text.bottom() << " in a bar of " << bar->height();
        const QImage image = bar->grab().toImage();
        bool drawn = false;
        for (int y = qRound(text.bottom()) - 20; y < qRound(text.bottom()); ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                drawn = image.pixelColor(x, y) == QColor(252, 252, 252);
            }
        }
        EXPECT_TRUE(drawn);
    }
};

TEST_P(MainWindowLayout, CutsOffNoControl) {
    for (QWidget* child : dlg->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow()) {
            continue;
        }
        const QWidget* parent = child->parentWidget();
        EXPECT_TRUE(parent->rect().contains(child->geometry()))
            << child->metaObject()->className() << " \"" << child->objectName().toStdString()
            << "\" at (" << child->x() << ", " << child->y() << ") " << child->width() << " x "
            << child->height() << " in " << parent->metaObject()->className() << " of "
            << parent->width() << " x " << parent->height();
    }
}

TEST_P(MainWindowLayout, ShowsTheWholeGuide) {
    ExpectTheWholeGuide();
}

TEST_P(MainWindowLayout, GivesTheMeshViewTheRest) {
    const QSize size = GetParam();
    EXPECT_EQ(view->geometry(), QRect(600, 0, size.width() - 600, size.height()));
    // The mesh square keeps its margin of 50 pixels.
    EXPECT_GE(std::min(view->width(), view->height()) - 100, 300);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowLayout,
                         ::testing::Values(QSize(1024, 700), QSize(1280, 800), QSize(1920, 1080)),
                         SizeName);

// Shorter windows than those supported still show the whole guide, in smaller letters.
class ShortWindow : public MainWindowLayout {};

TEST_P(ShortWindow, ShowsTheWholeGuide) {
    ExpectTheWholeGuide();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortWindow, ::testing::Values(QSize(900, 600), QSize(1024, 480)),
                         SizeName);

// The README's picture of the window at 1024 x 700 with a drawn object and the mesh's menu open
// over it, when asked for: KORVANE_WORKBENCH_PICTURE=path.
class WorkbenchPicture : public WorkbenchTest {};

TEST_F(WorkbenchPicture, IsSavedWhenAskedFor) {
    const QString path = qEnvironmentVariable("KORVANE_WORKBENCH_PICTURE");
    if (path.isEmpty()) {
        GTEST_SKIP() << "KORVANE_WORKBENCH_PICTURE names no file";
    }
    dlg = std::make_unique<CGuiDlg>(&NoLayoutRun);
    dlg->resize(1024, 700);
    ShowDialog();
    MakeMesh(16);
    for (int y = 4; y < 12; ++y) {
        const int half = y < 8 ? y - 3 : 12 - y;
        QTest::mousePress(view, Qt::LeftButton, {}, CellCentre(8 - half, y));
        QTest::mouseMove(view, CellCentre(7 + half, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, CellCentre(7 + half, y));
    }
    AnswerConfig(dlg.get(), "3.5");
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(8, 8));
    QTest::mouseDClick(view, Qt::LeftButton, {}, CellCentre(8, 8));

    bool saved = false;
    QTimer::singleShot(50, dlg.get(), [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QImage picture = dlg->grab().toImage();
        QPainter painter(&picture);
        // At the click: the offscreen screen is smaller than the window and moves the menu.
        painter.drawPixmap(view->mapTo(dlg.get(), CellCentre(2, 12)), menu->grab());
        painter.end();
        saved = picture.save(path);
        menu->close();
    });
    QTest::mouseClick(view, Qt::RightButton, {}, CellCentre(2, 12));
    EXPECT_TRUE(saved);
}

}  // namespace
