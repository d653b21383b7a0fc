#include "gui/imagedlg.h"

#include <gtest/gtest.h>

#include <QTest>
#include <initializer_list>
#include <vector>

#include "gui/guidlg.h"
#include "modal.h"

namespace {

// An N x N map with cell (x, y) at x + y N, given row by row.
ArrayPtr Map(int n, std::initializer_list<double> rows) {
    ArrayPtr map(mclCreateDoubleMatrix(n, n, mxREAL));
    std::copy(rows.begin(), rows.end(), mclGetPr(map.get()));
    return map;
}

class ImageDlgTest : public ::testing::Test {
  protected:
    void Open(const mxArray* input, const mxArray* result, QSize client) {
        dlg = std::make_unique<CImageDlg>(nullptr, 2, input, result);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->resize(client);
        views = dlg->findChildren<CParamView*>();
        ASSERT_EQ(views.size(), 2);
    }

    // The grey of cell (x, y) of a 2 x 2 mesh in a 400 x 400 view: the square has side 300 from
    // (50, 50), each cell 150 pixels.
    static int GreyAt(CParamView* view, int x, int y) {
        const QImage image = view->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint centre(qRound((125 + 150 * x) * ratio), qRound((125 + 150 * y) * ratio));
        const QColor colour = image.pixelColor(centre);
        EXPECT_EQ(colour.red(), colour.green());
        EXPECT_EQ(colour.red(), colour.blue());
        return colour.red();
    }

    std::unique_ptr<CImageDlg> dlg;
    QList<CParamView*> views;
};

TEST_F(ImageDlgTest, TwoEqualSquaresSitSideBySideAtTheTopLeft) {
    const ArrayPtr input = Map(2, {1, 2, 3, 4});
    const ArrayPtr result = Map(2, {1, 2, 3, 4});
    Open(input.get(), result.get(), QSize(1000, 400));
    EXPECT_EQ(dlg->windowTitle(), "Image");
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 400, 400));
    EXPECT_EQ(views[1]->geometry(), QRect(400, 0, 400, 400));

    dlg->resize(600, 400);
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(views[1]->geometry(), QRect(300, 0, 300, 300));
}

TEST_F(ImageDlgTest, EachViewIsScaledOnItsOwn) {
    const ArrayPtr input = Map(2, {1, 2, 3, 4});
    const ArrayPtr result = Map(2, {10, 40, 1, 0.5});
    Open(input.get(), result.get(), QSize(800, 400));

    // g = (e - 1) / (max - 1) * 255, truncated.
    EXPECT_EQ(GreyAt(views[0], 0, 0), 0);
    EXPECT_EQ(GreyAt(views[0], 1, 0), 85);
    EXPECT_EQ(GreyAt(views[0], 0, 1), 170);
    EXPECT_EQ(GreyAt(views[0], 1, 1), 255);
    EXPECT_EQ(GreyAt(views[1], 0, 0), 58);
    EXPECT_EQ(GreyAt(views[1], 1, 0), 255);
    EXPECT_EQ(GreyAt(views[1], 0, 1), 0);
    EXPECT_EQ(GreyAt(views[1], 1, 1), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(views[0]->GetCell(x, y).bAssigned, 1);
            EXPECT_EQ(views[1]->GetCell(x, y).bAssigned, 1);
        }
    }
}

TEST_F(ImageDlgTest, AResultOfOnlyBackgroundValuesIsBlack) {
    const ArrayPtr input = Map(2, {1, 3, 1, 1});
    const ArrayPtr result = Map(2, {1, 0.5, 0, 1});
    Open(input.get(), result.get(), QSize(800, 400));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(GreyAt(views[1], x, y), 0);
        }
    }
    EXPECT_EQ(GreyAt(views[0], 1, 0), 255);
}

TEST_F(ImageDlgTest, EnterAndEscapeCloseIt) {
    const ArrayPtr input = Map(2, {1, 2, 3, 4});
    const ArrayPtr result = Map(2, {1, 2, 3, 4});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        Open(input.get(), result.get(), QSize(800, 400));
        QTest::keyClick(dlg.get(), key);
        EXPECT_FALSE(dlg->isVisible()) << key;
    }
}

TEST_F(ImageDlgTest, EditingACellChangesOnlyThatViewsCopy) {
    const ArrayPtr input = Map(2, {1, 2, 3, 4});
    const ArrayPtr result = Map(2, {1, 2, 3, 4});
    Open(input.get(), result.get(), QSize(800, 400));

    AnswerConfig(dlg.get(), "2.5");
    QTest::mouseDClick(views[1], Qt::LeftButton, {}, QPoint(125, 125));

    EXPECT_EQ(views[1]->GetCell(0, 0).dPermittivity, 2.5);
    EXPECT_EQ(views[0]->GetCell(0, 0).dPermittivity, 1.0);
    EXPECT_EQ(mclGetPr(result.get())[0], 1.0);
}

}  // namespace
