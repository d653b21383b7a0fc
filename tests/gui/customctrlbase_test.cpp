/*
 * Checks CCustomCtrlBase and the drawing helpers that its subclasses use. The control tests create
 * a control in a ColouredParent, set its bounds and read back geometry, pixels or recorded events;
 * geometry set before Create has no effect, so Create comes first wherever a position matters. The
 * text tests render a TextProbe into an image and measure the box of its bright pixels, while the
 * gradient test paints straight into a QImage. Each parent is declared before its control, so the
 * control is destroyed first and detaches itself; in the other order the parent would delete a
 * child that lives on the stack.
 */
#include "gui/customctrlbase.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QTest>

namespace {

// A plain parent that paints itself one colour, so that what a child leaves unpainted shows.
class ColouredParent : public QWidget {
  public:
    explicit ColouredParent(const QColor& colour, QSize size = {800, 600}) {
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        // Qt fills the widget with the palette's Window colour before its own painting, so no
        // paintEvent is needed here.
        setAutoFillBackground(true);
        resize(size);
    }
};

// Takes widget coordinates and scales them to the image's device pixels: at a ratio of 2, the
// point (200, 175) is read at (400, 350).
QRgb PixelAt(const QImage& image, int x, int y) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(qRound(x * dpr), qRound(y * dpr));
}

class DoubleClickRecorder : public CCustomCtrlBase {
  public:
    QList<QPoint> doubleClicks;

  protected:
    // Records every call, so a test sees how many double clicks arrived as well as where.
    void OnLButtonDblClk(const QPoint& point) override { doubleClicks.append(point); }
};

// A control that paints a black background and draws a white text with the label layer.
class TextProbe : public CCustomCtrlBase {
  public:
    QString text = QStringLiteral("Mesh");
    bool alignRight = false;

    bool DrawBackground(QPainter& dc) override {
        CDrawSurface surface(dc);
        // The fill covers the whole control, so any bright pixel in a grabbed image comes from the
        // text.
        surface.FillRectangle(QBrush(QColor(0, 0, 0)), 0, 0, GetWidth(), GetHeight());
        return true;
    }
    void Draw(QPainter& dc) override {
        DrawLabelText(dc, text, QRect(0, 0, GetWidth(), GetHeight()), 255, 8.0f, alignRight);
    }
};

// The box around every pixel brighter than the black background.
QRect LitBox(const QImage& image) {
    // A null rectangle united with another gives the other, so the first lit pixel starts the box.
    // An image with no lit pixel leaves it null, which the tests catch with isEmpty before they
    // read its edges.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The threshold leaves out the faintest antialiased edges of the glyphs. The
            // coordinates are those of the image's pixels.
            if (qGray(image.pixel(x, y)) > 60) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

struct DockCase {
    const char* name;
    // A pointer to the member function lets one test body run all the docks.
    void (CCustomCtrlBase::*dock)();
    QRect expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// bytes.
void PrintTo(const DockCase& dockCase, std::ostream* os) {
    *os << dockCase.name;
}

TEST(CustomCtrlBase, HasNoWindowUntilCreatedSoItsGeometryDoesNothing) {
    CCustomCtrlBase control;
    control.SetBounds(QRect(10, 20, 30, 40));
    control.DockFill();
    EXPECT_EQ(control.GetLeft(), 0);
    EXPECT_EQ(control.GetTop(), 0);
    EXPECT_EQ(control.GetWidth(), 0);
    EXPECT_EQ(control.GetHeight(), 0);
}

TEST(CustomCtrlBase, IsCreatedAsAVisibleZeroSizeChildOfItsParent) {
    ColouredParent parent(Qt::red);
    CCustomCtrlBase control;
    ASSERT_TRUE(control.Create(&parent));
    // The child is created before the parent is shown and becomes visible along with it; isVisible
    // is true only while the ancestors are visible too.
    parent.show();
    EXPECT_EQ(control.parentWidget(), &parent);
    EXPECT_TRUE(control.isVisible());
    EXPECT_EQ(control.geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(control.objectName(), QLatin1String("KORVANE_GUI_CTRL_WNDCLASS"));
}

TEST(CustomCtrlBase, ShowsTheArrowCursor) {
    CCustomCtrlBase control;
    EXPECT_TRUE(control.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(control.cursor().shape(), Qt::ArrowCursor);
}

TEST(CustomCtrlBase, LetsTheParentShowThroughWhenItPaintsNoBackground) {
    ColouredParent parent(QColor(200, 30, 40));
    CCustomCtrlBase control;
    control.Create(&parent);
    control.SetBounds(QRect(100, 100, 200, 150));
    parent.show();

    const QImage image = parent.grab().toImage();
    // The point is the centre of the control: 100 + 200 / 2 across and 100 + 150 / 2 down.
    EXPECT_EQ(PixelAt(image, 200, 175), qRgb(200, 30, 40));
    EXPECT_FALSE(control.autoFillBackground());
    // With this attribute Qt would not paint the parent beneath the control, and the control would
    // have to cover all its pixels itself.
    EXPECT_FALSE(control.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(CustomCtrlBase, ReportsItsPositionInTheParentsClientArea) {
    ColouredParent parent(Qt::gray);
    // Away from the screen's origin, a position in screen coordinates would differ from the
    // expected (0, 0).
    parent.move(300, 200);
    CCustomCtrlBase control;
    control.Create(&parent);
    control.SetWidth(50);
    control.SetHeight(60);
    parent.show();
    EXPECT_EQ(control.GetLeft(), 0);
    EXPECT_EQ(control.GetTop(), 0);

    control.SetLeft(15);
    control.SetTop(25);
    // Moving by SetLeft and SetTop must keep the size that was set before.
    EXPECT_EQ(control.geometry(), QRect(15, 25, 50, 60));
}

class Dock : public ::testing::TestWithParam<DockCase> {};

// Every dock starts from a 120 x 90 control at (7, 9) in an 800 x 600 parent.
TEST_P(Dock, FitsTheControlAgainstTheParentsEdges) {
    ColouredParent parent(Qt::gray, QSize(800, 600));
    CCustomCtrlBase control;
    control.Create(&parent);
    control.SetBounds(QRect(7, 9, 120, 90));

    (control.*GetParam().dock)();

    EXPECT_EQ(QRect(control.GetLeft(), control.GetTop(), control.GetWidth(), control.GetHeight()),
              GetParam().expected);
}

// Left and right docks keep the width and take the full height, top and bottom docks the reverse.
// The far edges follow from the sizes: 800 - 120 = 680 and 600 - 90 = 510.
INSTANTIATE_TEST_SUITE_P(
    CustomCtrlBase, Dock,
    ::testing::Values(DockCase{"Left", &CCustomCtrlBase::DockLeft, QRect(0, 0, 120, 600)},
                      DockCase{"Right", &CCustomCtrlBase::DockRight, QRect(680, 0, 120, 600)},
                      DockCase{"Top", &CCustomCtrlBase::DockTop, QRect(0, 0, 800, 90)},
                      DockCase{"Bottom", &CCustomCtrlBase::DockBottom, QRect(0, 510, 800, 90)},
                      DockCase{"Fill", &CCustomCtrlBase::DockFill, QRect(0, 0, 800, 600)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CustomCtrlBase, DeliversADoubleClickAsADoubleClickAtItsPoint) {
    ColouredParent parent(Qt::gray);
    DoubleClickRecorder control;
    control.Create(&parent);
    control.SetBounds(QRect(10, 10, 100, 100));
    parent.show();

    QTest::mouseDClick(&control, Qt::LeftButton, {}, QPoint(30, 40));

    // The point is in the control's own coordinates, not the parent's (40, 50). The simulated
    // double click contains ordinary presses too, and these must add no entry.
    EXPECT_EQ(control.doubleClicks, QList<QPoint>{QPoint(30, 40)});
}

TEST(DrawLabelText, PutsANearAlignedTextAtTheTopLeftOfItsRectangle) {
    ColouredParent parent(Qt::gray);
    TextProbe probe;
    probe.Create(&parent);
    probe.SetBounds(QRect(0, 0, 200, 60));

    // grab renders the widget even though the parent is never shown.
    const QRect box = LitBox(probe.grab().toImage());

    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.left(), 3);
    EXPECT_LE(box.top(), 4);
    EXPECT_LT(box.right(), 100);
}

TEST(DrawLabelText, PutsAFarAlignedTextAgainstTheRightEdgeAtTheTop) {
    ColouredParent parent(Qt::gray);
    TextProbe probe;
    probe.alignRight = true;
    probe.Create(&parent);
    probe.SetBounds(QRect(0, 0, 200, 60));

    const QRect box = LitBox(probe.grab().toImage());

    ASSERT_FALSE(box.isEmpty());
    // The last column is 199, so at most three columns may stay dark at the right.
    EXPECT_GE(box.right(), 196);
    EXPECT_LE(box.top(), 4);
    EXPECT_GT(box.left(), 100);
}

TEST(DrawLabelText, WrapsWordsInsideTheRectangleAndCutsOffWhatDoesNotFit) {
    ColouredParent parent(Qt::gray);
    TextProbe probe;
    probe.text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    probe.Create(&parent);
    probe.SetBounds(QRect(0, 0, 60, 30));

    const QImage image = probe.grab().toImage();
    const QRect box = LitBox(image);

    // Two lines fit in 30 pixels at 8 points; the rest is cut off at the rectangle.
    ASSERT_FALSE(box.isEmpty());
    // A single line of this text is lower than 16 pixels, so the height proves that it wrapped.
    EXPECT_GT(box.height(), 16);
    EXPECT_LT(box.right(), 60);
}

TEST(DrawLayer, TiledHorizontalGradientRepeatsItsRunAcrossTheXAxis) {
    const QBrush brush = MakeTiledGradientBrush(QRect(0, 0, 20, 20), QColor(150, 150, 150),
                                                QColor(100, 100, 100), Qt::Horizontal);
    QImage image(300, 4, QImage::Format_RGB32);
    QPainter dc(&image);
    {
        CDrawSurface surface(dc);
        // The fill covers the whole image, whose pixels are uninitialised until then.
        surface.FillRectangle(brush, 0, 0, 300, 4);
    }
    dc.end();
    // Each 20-pixel run darkens from 150 to 100 and starts again.
    EXPECT_NEAR(qGray(image.pixel(280, 2)), 149, 2);
    // Pixel 280 starts the fifteenth run, so 290 lies halfway between 150 and 100, and 299 is the
    // last pixel before the next run.
    EXPECT_NEAR(qGray(image.pixel(290, 2)), 125, 2);
    EXPECT_NEAR(qGray(image.pixel(299, 2)), 101, 2);
    EXPECT_NEAR(qGray(image.pixel(20, 2)), qGray(image.pixel(280, 2)), 1);
}

}  // namespace
