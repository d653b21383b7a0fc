#include "gui/textlabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QTest>

namespace {

const QRgb kParentColour = qRgb(128, 128, 128);

// A mid-grey panel for the labels to sit on, so that both the near-white text and its near-black
// shadow stand out from it.
class Panel : public QWidget {
  public:
    Panel() {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(kParentColour));
        setPalette(palette);
        setAutoFillBackground(true);
        resize(200, 60);
    }
};

// Places label at (10, 10), 80 x 20 like the panels' labels, and returns what the panel shows
// there.
QImage LabelArea(Panel& panel, CTextLabel& label, const QString& text) {
    label.Create(&panel);
    label.SetBounds(QRect(10, 10, 80, 20));
    label.SetText(text);
    return panel.grab().toImage().copy(10, 10, 80, 20);
}

QRect BoxOf(const QImage& image, bool (*selected)(QRgb)) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (selected(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

int CountPixels(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

class CountingLabel : public CTextLabel {
  public:
    int draws = 0;
    void Draw(QPainter& dc) override {
        ++draws;
        CTextLabel::Draw(dc);
    }
};

QImage CheckLabelImage(CCheckLabel& label) {
    return label.grab().toImage();
}

}  // namespace

TEST(TextLabel, WithEmptyTextDrawsNothingAtAll) {
    Panel panel;
    CTextLabel label;
    const QImage area = LabelArea(panel, label, QString());
    EXPECT_EQ(CountPixels(area, kParentColour), 80 * 20);
}

TEST(TextLabel, DrawsNearWhiteTextOverANearBlackShadowOnePixelRightAndDown) {
    Panel panel;
    CTextLabel label;
    const QImage area = LabelArea(panel, label, QStringLiteral("Wavelength"));

    // Where glyph and shadow cover whole pixels their colours are exact.
    EXPECT_GT(CountPixels(area, qRgb(252, 252, 252)), 0);
    EXPECT_GT(CountPixels(area, qRgb(10, 10, 10)), 0);

    // The shadow sticks out one pixel beyond the text's right and bottom edges.
    const QRect text = BoxOf(area, [](QRgb p) { return qGray(p) > 190; });
    const QRect shadow = BoxOf(area, [](QRgb p) { return qGray(p) < 66; });
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(shadow.right(), text.right() + 1);
    EXPECT_EQ(shadow.bottom(), text.bottom() + 1);
    EXPECT_GE(text.left(), 1);
    EXPECT_GE(text.top(), 1);
}

TEST(TextLabel, LetsTheParentShowBetweenAndAroundTheGlyphs) {
    Panel panel;
    CTextLabel label;
    const QImage area = LabelArea(panel, label, QStringLiteral("Mesh"));
    EXPECT_EQ(area.pixel(70, 15), kParentColour);
    EXPECT_EQ(area.pixel(0, 0), kParentColour);
}

TEST(TextLabel, RepaintsOnlyWhenTheTextChangesLetterCaseIncluded) {
    Panel panel;
    CountingLabel label;
    label.Create(&panel);
    label.SetBounds(QRect(10, 10, 80, 20));
    label.SetText(QStringLiteral("Mesh"));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(50);

    label.draws = 0;
    label.SetText(QStringLiteral("Mesh"));
    QTest::qWait(50);
    EXPECT_EQ(label.draws, 0);

    label.SetText(QStringLiteral("MESH"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return label.draws > 0; }, 2000));
    EXPECT_EQ(label.GetText(), QStringLiteral("MESH"));
}

TEST(TextLabel, WrapsALongTextAndCutsOffWhatDoesNotFit) {
    Panel panel;
    CTextLabel label;
    const QImage area =
        LabelArea(panel, label, QStringLiteral("relative permittivity of the cell"));
    const QRect text = BoxOf(area, [](QRgb p) { return qGray(p) > 190; });
    // A second line starts below the first within the 20-pixel height; nothing spills past
    // the right edge (which would show as cut glyphs in the last column).
    EXPECT_GT(text.bottom(), 12);
    EXPECT_LT(text.right(), 79);
}

TEST(CheckLabel, StartsUncheckedAsAWhiteBoxWithoutTheGreenSquare) {
    Panel panel;
    CCheckLabel label;
    label.Create(&panel);
    label.SetBounds(QRect(10, 10, 80, 20));
    const QImage image = CheckLabelImage(label);
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(6, 6), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
}

TEST(CheckLabel, TogglesTheGreenSquareOnEveryPressAnywhereOnIt) {
    Panel panel;
    CCheckLabel label;
    label.Create(&panel);
    label.SetBounds(QRect(10, 10, 80, 20));
    label.SetText(QStringLiteral("Mesh"));
    panel.show();

    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QImage image = CheckLabelImage(label);
    EXPECT_EQ(image.pixel(3, 3), qRgb(0, 150, 0));
    EXPECT_EQ(image.pixel(8, 8), qRgb(0, 150, 0));
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(9, 9), qRgb(255, 255, 255));

    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(50, 12));  // on the text
    image = CheckLabelImage(label);
    EXPECT_EQ(image.pixel(6, 6), qRgb(255, 255, 255));
}

TEST(CheckLabel, TogglesOnceForADoubleClick) {
    Panel panel;
    CCheckLabel label;
    label.Create(&panel);
    label.SetBounds(QRect(10, 10, 80, 20));
    panel.show();

    // A double-click is a press followed by a double-click event.
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(&label, Qt::LeftButton, {}, QPoint(5, 5));

    EXPECT_EQ(CheckLabelImage(label).pixel(6, 6), qRgb(0, 150, 0));
}
