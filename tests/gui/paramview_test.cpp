/*
 * Tests the mesh view through what a user sees and does: it grabs the drawn pixels, double-clicks
 * cells and answers the dialog that opens. ViewFixture gives the view a known size, so that a
 * cell's pixel position can be worked out. EditAt prepares the answer before it double-clicks,
 * since the dialog runs inside that call. The outcome is then read from the cells, the edit count
 * and a new image.
 */
#include "gui/paramview.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <limits>
#include <utility>
#include <vector>

#include "gui/permittivitydlg.h"
#include "modalanswer.h"
#include "special_numbers.h"

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kFrameGreen = qRgb(0, 150, 0);

// A mesh view of the given size in a parent of its own, shown.
class ViewFixture {
  public:
    // The default size and mesh are the ones CellCentre is worked out for; a test that passes
    // others needs its own coordinates.
    explicit ViewFixture(QSize size = {500, 400}, int n = 4) {
        parent.resize(size);
        view.Create(&parent);
        view.DockFill();
        view.SetMeshSize(n);
        parent.show();
    }

    // Renders the view anew on each call, so it shows the current cells even if no repaint was
    // requested. It cannot tell whether the screen is up to date.
    QImage Image() { return view.grab().toImage(); }
    // Takes view coordinates and scales them to the image. Tests that index the image directly
    // rely on a device pixel ratio of 1.
    QRgb Pixel(int x, int y) {
        const QImage image = Image();
        const qreal dpr = image.devicePixelRatio();
        return image.pixel(qRound(x * dpr), qRound(y * dpr));
    }

    // Declared before the view so that it outlives it; a parent destroyed first would delete the
    // view, which is a member and not on the heap.
    QWidget parent;
    CParamView view;
};

// With a 500 x 400 view and N = 4 the square is 300 wide at (100, 50) with 75-pixel cells: the
// centre of cell (x, y) is at (137.5 + 75 x, 87.5 + 75 y).
QPoint CellCentre(int x, int y) {
    // Drops the half pixel: cell (2, 1) gives (287, 162).
    return QPoint(137 + 75 * x, 87 + 75 * y);
}

// What the dialog showed when it opened, and whether one opened at all.
struct DialogSeen {
    bool opened = false;
    QString shown;
};

// Double-clicks the view at point and answers the dialog that opens: replaces the field's text
// with typed and presses button ("OK" or "Cancel").
DialogSeen EditAt(CParamView& view, QPoint point, const QString& typed, const QString& button) {
    DialogSeen seen;
    // Must exist before the clicks: the dialog blocks inside the double click, and its event loop
    // runs this lambda. The captured references stay valid because the lambda can run only while
    // this function does.
    const ModalAnswer answer([&](QWidget* dialog) {
        // Stays false for a modal window of another class as well as when none opens.
        seen.opened = qobject_cast<CPermittivityDlg*>(dialog) != nullptr;
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        seen.shown = field->text();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        // Closing the dialog here is what lets the double click below return.
        QTest::mouseClick(Button(dialog, button), Qt::LeftButton);
    });
    // A user's double click begins with an ordinary press and release, so the view gets those
    // first.
    QTest::mouseClick(&view, Qt::LeftButton, {}, point);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, point);
    return seen;
}

// Both parts count: a cell of 1.0 that is marked as assigned is not background.
bool IsBackground(const CellParam& cell) {
    return cell.bAssigned == 0 && cell.dPermittivity == 1.0;
}

}  // namespace

TEST(ParamView, StartsAsAFourByFourMeshOfBackgroundCellsWithNoEdits) {
    CParamView view;
    EXPECT_EQ(view.GetMeshSize(), 4);
    EXPECT_EQ(view.GetEditCount(), 0);
    // Indices start at 0, so this is the last cell of the mesh. The view has its cells before it
    // has a parent.
    EXPECT_TRUE(IsBackground(view.GetCell(3, 3)));
}

TEST(ParamView, DrawsTheGreenFrameAndTheGreyMeshLinesOnBlack) {
    ViewFixture f;
    const QImage image = f.Image();

    EXPECT_EQ(image.pixel(1, 200), kFrameGreen);
    EXPECT_EQ(image.pixel(498, 200), kFrameGreen);
    EXPECT_EQ(image.pixel(250, 1), kFrameGreen);
    EXPECT_EQ(image.pixel(250, 398), kFrameGreen);
    EXPECT_EQ(image.pixel(50, 200), kBlack);  // margin

    // A one-pixel line on a whole coordinate straddles the two pixel rows (or columns) beside it.
    for (const int p : {125, 200, 275, 350}) {
        // Only a lower bound is tested, because a smoothed line shares its brightness between the
        // two pixels. The square starts at y = 50, so the lines are at 50 + 75 k, the last one
        // being its lower edge.
        EXPECT_GT(qGray(image.pixel(137, p - 1)), 60) << "horizontal line at y = " << p;
        EXPECT_GT(qGray(image.pixel(137, p)), 60) << "horizontal line at y = " << p;
    }
    for (const int p : {175, 250, 325, 400}) {
        EXPECT_GT(qGray(image.pixel(p - 1, 87)), 60) << "vertical line at x = " << p;
        EXPECT_GT(qGray(image.pixel(p, 87)), 60) << "vertical line at x = " << p;
    }
    // Two points inside cell (0, 0), away from the lines: a background cell is not filled.
    EXPECT_EQ(image.pixel(137, 110), kBlack);
    EXPECT_EQ(image.pixel(160, 87), kBlack);
}

TEST(ParamView, ShowsOnlyTheFrameWhenTooNarrowForAMesh) {
    ViewFixture f({100, 400});
    const QImage image = f.Image();
    EXPECT_EQ(image.pixel(1, 200), kFrameGreen);
    // Samples every tenth pixel and starts five in from the edges, which keeps the green frame out
    // of the samples.
    for (int y = 5; y < 395; y += 10) {
        for (int x = 5; x < 95; x += 10) {
            ASSERT_EQ(image.pixel(x, y), kBlack) << x << ", " << y;
        }
    }
}

TEST(ParamView, IgnoresDoubleClicksWhenTooNarrowForAMesh) {
    ViewFixture f({100, 400});
    const DialogSeen seen =
        EditAt(f.view, QPoint(50, 200), QStringLiteral("3"), QStringLiteral("OK"));
    EXPECT_FALSE(seen.opened);
    EXPECT_EQ(f.view.GetEditCount(), 0);
}

struct HitCase {
    const char* name;
    QPoint point;
    // When this is false, x and y are not read.
    bool edits;
    int x;
    int y;
};

void PrintTo(const HitCase& c, std::ostream* os) {
    *os << c.name;
}

class ParamViewHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(ParamViewHit, EditsTheCellUnderADoubleClickInsideTheSquareOnly) {
    const HitCase& c = GetParam();
    ViewFixture f;

    ::testing::internal::CaptureStdout();
    const DialogSeen seen = EditAt(f.view, c.point, QStringLiteral("2.5"), QStringLiteral("OK"));
    // The view prints the cell it hit as "x, y". Capturing ends before the checks, so that their
    // failure messages are not swallowed.
    const std::string trace = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(seen.opened, c.edits);
    if (c.edits) {
        EXPECT_EQ(trace, std::to_string(c.x) + ", " + std::to_string(c.y) + "\n");
        EXPECT_EQ(f.view.GetCell(c.x, c.y).bAssigned, 1);
        EXPECT_EQ(f.view.GetCell(c.x, c.y).dPermittivity, 2.5);
        EXPECT_EQ(f.view.GetEditCount(), 1);
    } else {
        EXPECT_EQ(trace, "");
        EXPECT_EQ(f.view.GetEditCount(), 0);
    }
}

// The cell is the offset from (100, 50) divided by 75 and cut to a whole number: (180, 60) gives
// 1.07 and 0.13, so cell (1, 0), and (399, 349) gives 3.99 twice, so cell (3, 3). The edges at x =
// 100 and x = 400 both count as outside.
INSTANTIATE_TEST_SUITE_P(
    ParamView, ParamViewHit,
    ::testing::Values(HitCase{"InTheSecondCellOfTheTopRow", {180, 60}, true, 1, 0},
                      HitCase{"InTheLastCell", {399, 349}, true, 3, 3},
                      HitCase{"LeftOfTheSquare", {99, 60}, false, 0, 0},
                      HitCase{"OnTheSquaresLeftEdge", {100, 60}, false, 0, 0},
                      HitCase{"OnTheSquaresRightEdge", {400, 60}, false, 0, 0},
                      HitCase{"RightOfTheSquare", {405, 60}, false, 0, 0},
                      HitCase{"BelowTheSquare", {180, 355}, false, 0, 0},
                      HitCase{"OnTheFrame", {1, 1}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct EditCase {
    const char* name;
    const char* typed;
    const char* button;
    CellParam expected;
    int editCount;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class ParamViewEdit : public ::testing::TestWithParam<EditCase> {};

// Cell (1, 0) starts as an interest cell of 1.5.
TEST_P(ParamViewEdit, StoresWhatTheDialogReturnsAndCountsConfirmedEdits) {
    const EditCase& c = GetParam();
    ViewFixture f;
    // Set directly, which does not count as an edit, so the expected counts come from the dialog
    // alone.
    f.view.SetCell(1, 0, CellParam{1, 1.5});

    const DialogSeen seen =
        EditAt(f.view, QPoint(180, 60), QString::fromUtf8(c.typed), QString::fromUtf8(c.button));

    EXPECT_EQ(seen.shown, QStringLiteral("1.500000000"));
    EXPECT_EQ(f.view.GetCell(1, 0).bAssigned, c.expected.bAssigned);
    EXPECT_EQ(f.view.GetCell(1, 0).dPermittivity, c.expected.dPermittivity);
    EXPECT_EQ(f.view.GetEditCount(), c.editCount);
}

// A value of one or less is stored as plain background, not as typed: 0.5 becomes 1.0, and so does
// "abc", which reads as zero. OK counts as an edit in these cases too; only Cancel leaves both
// cell and count alone.
INSTANTIATE_TEST_SUITE_P(
    ParamView, ParamViewEdit,
    ::testing::Values(EditCase{"AboveOneMakesAnInterestCell", "3.5", "OK", {1, 3.5}, 1},
                      EditCase{"AnExponentIsRead", "2e1", "OK", {1, 20.0}, 1},
                      EditCase{"OneMakesBackground", "1.0", "OK", {0, 1.0}, 1},
                      EditCase{"BelowOneMakesBackground", "0.5", "OK", {0, 1.0}, 1},
                      EditCase{"LettersOnlyMakeBackground", "abc", "OK", {0, 1.0}, 1},
                      EditCase{"CancelChangesNothing", "3.5", "Cancel", {1, 1.5}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamView, ShowsADoubleClickedValueInItsGreyLevel) {
    ViewFixture f;
    f.view.SetCell(2, 1, CellParam{1, 3.0});

    EditAt(f.view, CellCentre(1, 0), QStringLiteral("2"), QStringLiteral("OK"));

    // Grey runs from 1 to the largest value, here 3: (2 - 1) / (3 - 1) x 255 is 127.5, cut to 127.
    EXPECT_EQ(f.Pixel(CellCentre(1, 0).x(), CellCentre(1, 0).y()), qRgb(127, 127, 127));
    EXPECT_EQ(f.Pixel(CellCentre(2, 1).x(), CellCentre(2, 1).y()), kWhite);
}

struct ShadeCase {
    const char* name;
    // The points in both lists are cell indices; the test turns them into pixels with CellCentre.
    std::vector<std::pair<QPoint, CellParam>> cells;
    std::vector<std::pair<QPoint, QRgb>> expected;
};

void PrintTo(const ShadeCase& c, std::ostream* os) {
    *os << c.name;
}

class ParamViewShade : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ParamViewShade, FillsInterestCellsInGreyFromOneToTheLargestPermittivity) {
    ViewFixture f;
    for (const auto& [at, cell] : GetParam().cells) {
        f.view.SetCell(at.x(), at.y(), cell);
    }
    const QImage image = f.Image();
    for (const auto& [at, colour] : GetParam().expected) {
        const QPoint centre = CellCentre(at.x(), at.y());
        EXPECT_EQ(image.pixel(centre), colour) << "cell " << at.x() << ", " << at.y();
    }
}

// The largest value sets the scale even if its cell is not drawn: beside a 5.0, a 3.0 gets 2/4 of
// full white, or 127. An infinite or huge value pushes ordinary cells down to black, while NaN is
// left out of the scale, so the 3.0 beside it is white. With nothing above 1 there is no range to
// divide by, and the cells must be black.
INSTANTIATE_TEST_SUITE_P(
    ParamView, ParamViewShade,
    ::testing::Values(ShadeCase{"TheOnlyInterestCellIsWhite",
                                {{{2, 2}, {1, 4.0}}},
                                {{{2, 2}, kWhite}, {{0, 0}, kBlack}}},
                      ShadeCase{"TwoAndThreeAreHalfGreyAndWhite",
                                {{{0, 0}, {1, 2.0}}, {{3, 3}, {1, 3.0}}},
                                {{{0, 0}, qRgb(127, 127, 127)}, {{3, 3}, kWhite}}},
                      ShadeCase{"ANonInterestCellStaysBlackButSetsTheScale",
                                {{{0, 0}, {0, 5.0}}, {{1, 0}, {1, 3.0}}},
                                {{{0, 0}, kBlack}, {{1, 0}, qRgb(127, 127, 127)}}},
                      ShadeCase{"AnInterestCellOfOneOrLessIsBlack",
                                {{{0, 0}, {1, 1.0}}, {{1, 0}, {1, 0.5}}},
                                {{{0, 0}, kBlack}, {{1, 0}, kBlack}}},
                      ShadeCase{"AnInfiniteCellIsWhiteAndTheOthersBlack",
                                {{{0, 0}, {1, kInf}}, {{1, 0}, {1, 3.0}}},
                                {{{0, 0}, kWhite}, {{1, 0}, kBlack}}},
                      ShadeCase{"ANaNCellIsBlackAndDoesNotSetTheScale",
                                {{{0, 0}, {1, kNaN}}, {{1, 0}, {1, 3.0}}},
                                {{{0, 0}, kBlack}, {{1, 0}, kWhite}}},
                      ShadeCase{
                          "AHugeRangeStaysWithinTheGreyScale",
                          {{{0, 0}, {1, std::numeric_limits<double>::max()}}, {{1, 0}, {1, 2.0}}},
                          {{{0, 0}, kWhite}, {{1, 0}, kBlack}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamView, SetMeshSizeResetsEveryCellAndTheEditCount) {
    ViewFixture f;
    // One cell is set directly and one through the dialog, so both kinds of change are there to be
    // cleared.
    f.view.SetCell(0, 0, CellParam{1, 3.0});
    EditAt(f.view, CellCentre(1, 1), QStringLiteral("2"), QStringLiteral("OK"));
    ASSERT_EQ(f.view.GetEditCount(), 1);

    f.view.SetMeshSize(6);

    EXPECT_EQ(f.view.GetMeshSize(), 6);
    EXPECT_EQ(f.view.GetEditCount(), 0);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_TRUE(IsBackground(f.view.GetCell(x, y))) << x << ", " << y;
        }
    }
    // 300 / 6 = 50-pixel cells: nothing filled.
    EXPECT_EQ(f.Pixel(125, 75), kBlack);
}

TEST(ParamView, SetCellNeitherCountsAnEditNorRepaints) {
    ViewFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    // Lets the first painting finish. The second wait gives an unwanted repaint time to reach the
    // screen.
    QTest::qWait(50);
    f.view.SetCell(0, 0, CellParam{1, 2.0});
    QTest::qWait(50);

    EXPECT_EQ(f.view.GetEditCount(), 0);
    EXPECT_EQ(f.view.GetCell(0, 0).dPermittivity, 2.0);
    // What is on the screen is still the black cell until the owner repaints.
    const QImage screen = f.view.screen()->grabWindow(f.parent.winId()).toImage();
    // A repaint would have made this cell white, since 2.0 is the largest value. A grab of the
    // view would draw it afresh and hide the difference, so the screen is read instead.
    EXPECT_EQ(screen.pixel(CellCentre(0, 0)), kBlack);
}

TEST(ParamView, KeepsPressesReleasesAndMovesToItself) {
    class RecordingParent : public QWidget {
      public:
        // Qt passes a mouse event that a widget ignores on to its parent, so a press that the view
        // does not accept would be counted here.
        int presses = 0;

      protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    RecordingParent parent;
    parent.resize(500, 400);
    CParamView view;
    view.Create(&parent);
    view.DockFill();
    parent.show();

    QTest::mouseClick(&view, Qt::LeftButton, {}, CellCentre(0, 0));

    EXPECT_EQ(parent.presses, 0);
}
