// Editing the main window's mesh: strokes of the brush, the "Config" dialog taking typed text at
// once, and the mesh's menu with its map files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "gui/paramview.h"
#include "gui/permittivitydlg.h"
#include "gui/scalebar.h"
#include "map_files/map_file.h"
#include "modal.h"
#include "modalanswer.h"

namespace {

using Cell = std::pair<int, int>;

// An editable 4 x 4 mesh view of 500 x 400 pixels: the square is 300 wide at (100, 50), with
// cells of 75 pixels.
class MeshEditing : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no stroke is sent to a window that
    // never appeared.
    void SetUp() override {
        parent.resize(500, 400);
        view.Create(&parent);
        view.DockFill();
        view.EnableEditing();
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // The true centre lies on a half pixel (137.5, 87.5), which is dropped: cell (2, 1) gives
    // (287, 162), well inside its span of 250 to 325 by 125 to 200.
    static QPoint CellCentre(int x, int y) { return {137 + 75 * x, 87 + 75 * y}; }

    // The cells that a polyline crosses, found by sampling each of its segments every
    // 1/20000 of its length: cell (x, y) holds the points with 100 + 75 x <= px < 175 + 75 x, and
    // likewise in y from 50.
    static std::set<Cell> CellsCrossed(const std::vector<QPoint>& points) {
        std::set<Cell> cells;
        // Fewer than two points leave the result empty, since there is no segment to sample; k + 1
        // < size() also avoids the unsigned underflow that size() - 1 would have on an empty list.
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            for (int i = 0; i <= 20000; ++i) {
                const double t = i / 20000.0;
                const double px = points[k].x() + t * (points[k + 1].x() - points[k].x());
                const double py = points[k].y() + t * (points[k + 1].y() - points[k].y());
                // floor is needed because a cast alone truncates towards zero: px = 60 gives
                // -0.53, which would become column 0 instead of -1 and count a point in the left
                // margin as a crossed cell.
                const int x = static_cast<int>(std::floor((px - 100) / 75));
                const int y = static_cast<int>(std::floor((py - 50) / 75));
                if (x >= 0 && x < 4 && y >= 0 && y < 4) {
                    cells.insert({x, y});
                }
            }
        }
        return cells;
    }

    // Presses button at the first point, moves through the others and releases at the last.
    void Stroke(Qt::MouseButton button, const std::vector<QPoint>& points) {
        QTest::mousePress(&view, button, {}, points.front());
        for (std::size_t k = 1; k < points.size(); ++k) {
            QTest::mouseMove(&view, points[k]);
        }
        QTest::mouseRelease(&view, button, {}, points.back());
    }

    // The comparison is exact, so value must be the very double that was stored, not a rounded
    // reading of it. The loops follow the current mesh size, which the map tests change from 4.
    std::set<Cell> CellsHolding(double value) {
        std::set<Cell> cells;
        for (int y = 0; y < view.GetMeshSize(); ++y) {
            for (int x = 0; x < view.GetMeshSize(); ++x) {
                if (view.GetCell(x, y).dPermittivity == value) {
                    cells.insert({x, y});
                }
            }
        }
        return cells;
    }

    // The grabbed image is in device pixels, so the widget's coordinates are scaled first: on a
    // display of ratio 2, the point (137, 87) is read at (274, 174).
    QRgb PixelAt(QPoint point) {
        const QImage image = view.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.pixel(qRound(point.x() * ratio), qRound(point.y() * ratio));
    }

    // Right-clicks the mesh and chooses the menu entry that starts with text.
    void ChooseFromMenu(const QString& text, QStringList* entries = nullptr) {
        ChooseMenuEntry(&view, text, entries);
        QTest::mouseClick(&view, Qt::RightButton, {}, CellCentre(3, 3));
    }

    // Members are destroyed in reverse order, so view goes before parent. The other way round,
    // parent would delete its child widget, which is a member here and not a heap object.
    QWidget parent;
    CParamView view;
};

TEST_F(MeshEditing, ADragPaintsExactlyTheCellsItCrosses) {
    // The way back clips cell (2, 3) for little more than a pixel, between x = 251.2 and x = 250,
    // so a view that painted only the cells under the reported mouse positions, or sampled
    // coarsely between them, would fail.
    const std::vector<QPoint> path = {{120, 60}, {380, 205}, {150, 330}};
    Stroke(Qt::LeftButton, path);

    const std::set<Cell> crossed = CellsCrossed(path);
    // The fixed count guards the helper itself: were CellsCrossed to return nothing, the
    // comparison of sets below could agree with a view that paints nothing.
    EXPECT_EQ(crossed.size(), 10u);
    EXPECT_EQ(CellsHolding(CParamView::kDefaultBrush), crossed);
    EXPECT_EQ(CellsHolding(1.0).size(), 16 - crossed.size());
    EXPECT_GT(view.GetEditCount(), 0);
    // The brush is the largest value: its cells are white, the others black.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool painted = crossed.count({x, y}) == 1;
            EXPECT_EQ(view.GetCell(x, y).bAssigned, painted ? 1 : 0);
            EXPECT_EQ(PixelAt(CellCentre(x, y)), painted ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                << x << ", " << y;
        }
    }
}

TEST_F(MeshEditing, AStrokeInTheMarginsEditsNothing) {
    // The square covers x from 100 to 400 and y from 50 to 350; the path runs down at x = 60 and
    // then right at y = 380, so it goes round the corner without touching a cell.
    Stroke(Qt::LeftButton, {{60, 20}, {60, 380}, {450, 380}});
    EXPECT_EQ(CellsHolding(1.0).size(), 16u);
    EXPECT_EQ(view.GetEditCount(), 0);
}

TEST_F(MeshEditing, ARightDragReturnsTheCellsItCrossesToTheBackground) {
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // 3.0 differs from both the background and the default brush, so a cell that was
            // erased, painted or left alone can be told apart afterwards.
            view.SetCell(x, y, CellParam{1, 3.0});
        }
    }
    // The press falls below the square, at y = 380. The line enters at (145, 350), in cell (0, 3),
    // and crosses 6 cells in total, which leaves 10 at 3.0.
    const std::vector<QPoint> path = {{110, 380}, {390, 140}};
    QStringList menus;
    // Called directly instead of through ChooseFromMenu, whose right click would open the menu
    // itself; here only the drag could fill menus.
    ChooseMenuEntry(&view, QStringLiteral("no such entry"), &menus);
    Stroke(Qt::RightButton, path);
    // Gives a menu that opens late, from the event loop, time to show up before menus is checked.
    QTest::qWait(50);

    const std::set<Cell> crossed = CellsCrossed(path);
    EXPECT_EQ(CellsHolding(1.0), crossed);
    EXPECT_EQ(CellsHolding(3.0).size(), 16 - crossed.size());
    for (const auto& [x, y] : crossed) {
        EXPECT_EQ(view.GetCell(x, y).bAssigned, 0);
    }
    EXPECT_TRUE(menus.isEmpty()) << "a drag opens no menu";
}

TEST_F(MeshEditing, ADoubleClickEditsTheCellAsItWasBeforeItsFirstClick) {
    view.SetCell(1, 1, CellParam{1, 3.0});
    QString shown;
    // Set up before the clicks, because the dialog opens during the double click and has to be
    // answered then. Escape leaves it without accepting a value.
    const ModalAnswer answer([&](QWidget* dialog) {
        shown = dialog->findChild<QLineEdit*>()->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(&view, Qt::LeftButton, {}, CellCentre(1, 1));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, CellCentre(1, 1));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, CellCentre(1, 1));

    // The first click lands with the brush at 2, so a dialog reading the cell after that click
    // would show 2 instead of 3. The edit count of 0 below shows that the click's own edit is
    // taken back too.
    EXPECT_EQ(shown, "3.000000000");
    EXPECT_EQ(view.GetCell(1, 1).dPermittivity, 3.0);
    EXPECT_EQ(view.GetEditCount(), 0);
}

TEST_F(MeshEditing, ConfigTakesTypingAtOnceAndItsValueBecomesTheBrush) {
    bool focused = false;
    bool selected = false;
    const ModalAnswer answer([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        // Focus and selection are read before any key is sent, since typing replaces the
        // selection. Without the selection, 3.5 would be inserted into the old text instead of
        // replacing it.
        focused = dialog->focusWidget() == field;
        selected = field->selectedText() == field->text();
        QTest::keyClicks(dialog->focusWidget(), "3.5");
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(&view, Qt::LeftButton, {}, CellCentre(2, 0));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, CellCentre(2, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, CellCentre(2, 0));

    EXPECT_TRUE(focused);
    EXPECT_TRUE(selected);
    EXPECT_EQ(view.GetCell(2, 0).dPermittivity, 3.5);
    EXPECT_EQ(view.GetBrush(), 3.5);
    // The stroke proves that the brush really paints with the new value: two cells in the bottom
    // row join (2, 0), which the dialog set.
    Stroke(Qt::LeftButton, {CellCentre(0, 3), CellCentre(1, 3)});
    EXPECT_EQ(CellsHolding(3.5), (std::set<Cell>{{2, 0}, {0, 3}, {1, 3}}));
}

TEST_F(MeshEditing, ARightClickOffersTheMapsClearAndTheBrush) {
    QStringList entries;
    ChooseFromMenu(QStringLiteral("no such entry"), &entries);
    // The list comparison covers order as well as wording. The 2 is the default brush, as no test
    // step has changed it yet.
    EXPECT_EQ(entries, (QStringList{"Open map\u2026", "Save map\u2026", "Clear",
                                    "Brush value (2)\u2026", "Viridis colours"}));
    EXPECT_EQ(CellsHolding(1.0).size(), 16u);
}

// The brush's value in the menu as short as the read-out writes a permittivity, every digit kept.
TEST_F(MeshEditing, TheMenuNamesTheBrushInItsShortestDigits) {
    for (const auto& [typed, shown] :
         {std::pair{"3.5", "3.5"}, std::pair{"1.23456789", "1.23456789"}, std::pair{"12", "12"}}) {
        // AnswerConfig comes first because choosing the entry opens the dialog it answers. The
        // menu is then opened again, as its label has to reflect the new brush. For 1.23456789, a
        // default six-digit format would show 1.23457.
        AnswerConfig(&view, typed);
        ChooseFromMenu(QStringLiteral("Brush value"));
        QStringList entries;
        ChooseFromMenu(QStringLiteral("no such entry"), &entries);
        EXPECT_TRUE(entries.contains(QStringLiteral("Brush value (%1)\u2026").arg(shown)))
            << entries.join(" | ").toStdString();
    }
}

// Viridis from its published table: dark purple (68, 1, 84) at the low end, yellow (253, 231, 37)
// at the high end; the background is filled with the low end, and the scale under the square runs
// between the two. Unchecking it brings the greys back.
TEST_F(MeshEditing, ViridisColoursTheCellsAndTheScaleFromTheMenu) {
    CScaleBar scale;
    scale.AttachUnder(view);
    // One painted cell gives the mesh two distinct values, so the cell at 2 takes the high end of
    // the colours and the background at 1 the low end.
    Stroke(Qt::LeftButton, {CellCentre(2, 1)});
    ChooseFromMenu(QStringLiteral("Viridis colours"));
    ASSERT_EQ(view.GetColourMap(), map_files::ColourMap::viridis);
    EXPECT_EQ(PixelAt(CellCentre(2, 1)), qRgb(253, 231, 37));
    EXPECT_EQ(PixelAt(CellCentre(0, 0)), qRgb(68, 1, 84));
    // The bar: from the square's left edge to its right one, in the scale's margin of 6 pixels.
    const QImage bar = scale.grab().toImage();
    // Subtracting scale.x() turns the view's coordinate into one of the scale's own image. The - 1
    // below picks the last pixel inside the bar, since left + width is already past it.
    const int left = qRound(view.MeshSquare().left()) - scale.x();
    const int right = left + qRound(view.MeshSquare().width()) - 1;
    EXPECT_EQ(bar.pixel(left, 8), qRgb(68, 1, 84));
    EXPECT_EQ(bar.pixel(right, 8), qRgb(253, 231, 37));

    // The entry is a toggle, so choosing it a second time returns to grey.
    ChooseFromMenu(QStringLiteral("Viridis colours"));
    EXPECT_EQ(view.GetColourMap(), map_files::ColourMap::grey);
    EXPECT_EQ(PixelAt(CellCentre(2, 1)), qRgb(255, 255, 255));
    EXPECT_EQ(PixelAt(CellCentre(0, 0)), qRgb(0, 0, 0));
    EXPECT_EQ(scale.grab().toImage().pixel(right, 8), qRgb(255, 255, 255));
}

TEST_F(MeshEditing, TheMenuSetsTheBrush) {
    AnswerConfig(&view, "1.5");
    ChooseFromMenu(QStringLiteral("Brush value"));
    EXPECT_EQ(view.GetBrush(), 1.5);
    Stroke(Qt::LeftButton, {CellCentre(0, 0), CellCentre(0, 1)});
    EXPECT_EQ(CellsHolding(1.5), (std::set<Cell>{{0, 0}, {0, 1}}));
}

TEST_F(MeshEditing, ClearReturnsEveryCellToTheBackground) {
    Stroke(Qt::LeftButton, {CellCentre(0, 0), CellCentre(3, 0)});
    ChooseFromMenu(QStringLiteral("Clear"));
    EXPECT_EQ(CellsHolding(1.0).size(), 16u);
    EXPECT_EQ(view.GetEditCount(), 0);
    EXPECT_EQ(view.GetMeshSize(), 4);
}

// --- Map files, in the runner's format. ---

QByteArray Bytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file is closed, and its buffer flushed, when file goes out of scope, so the map is complete
// before the caller opens it. A failed ASSERT leaves only this helper, not the calling test.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class MapFiles : public MeshEditing {
  protected:
    void SetUp() override {
        MeshEditing::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The lambdas capture this and read the paths when they are called, so a test may set
        // openPath and savePath after SetUp, as long as it does so before choosing the menu entry.
        view.SetFileChoosers([this](QWidget*, const QString&, const QString&) { return openPath; },
                             [this](QWidget*, const QString&, const QString&) { return savePath; });
        connect();
    }

    void connect() {
        // Each signal appends one entry, so opened shows how often a map was opened as well as its
        // size.
        QObject::connect(&view, &CParamView::MeshOpened, [this](int n) { opened.push_back(n); });
    }

    QTemporaryDir dir;
    QString openPath;
    QString savePath;
    std::vector<int> opened;
};

TEST_F(MapFiles, OpenAndSaveRoundTripByteForByteWithTheRunnersWriter) {
    // 4/3 and 1.1 have no exact binary form, so they survive only if enough digits are written.
    // 1e-3 lies below the background: it must keep its value although its cell counts as
    // unassigned.
    const map_files::PermittivityMap map{3, {1, 2.5, 1, 4.0 / 3.0, 3.25, 1, 1, 1e-3, 1.1}};
    openPath = dir.filePath("object.txt");
    savePath = dir.filePath("saved.txt");
    map_files::writeMapFile(openPath.toStdString(), map);

    ChooseFromMenu(QStringLiteral("Open map"));
    ASSERT_EQ(view.GetMeshSize(), 3);
    EXPECT_EQ(opened, std::vector<int>{3});
    EXPECT_EQ(view.GetEditCount(), 9);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(view.GetCell(x, y).dPermittivity, map.at(x, y));
            EXPECT_EQ(view.GetCell(x, y).bAssigned, map.at(x, y) > 1.0 ? 1 : 0);
        }
    }

    // Shrinking the mesh first means the second opening has to restore the size of 3 and the
    // values from the file; otherwise the saved bytes would differ.
    view.SetMeshSize(2);
    ChooseFromMenu(QStringLiteral("Open map"));
    ChooseFromMenu(QStringLiteral("Save map"));
    EXPECT_EQ(Bytes(savePath), Bytes(openPath));
}

TEST_F(MapFiles, AHandWrittenMapIsSavedAsTheRunnerWritesIt) {
    openPath = dir.filePath("hand.txt");
    savePath = dir.filePath("saved.txt");
    // Leading blanks, an empty line and both separators, blank and comma with blank, are accepted
    // on reading; saving brings them down to one comma between numbers and one line per row.
    WriteText(openPath, "  1 2\n\n3, 0.5\n");
    ChooseFromMenu(QStringLiteral("Open map"));
    ChooseFromMenu(QStringLiteral("Save map"));
    EXPECT_EQ(Bytes(savePath), QByteArray("1,2\n3,0.5\n"));
}

struct BadMapRow {
    const char* name;
    const char* text;   // nullptr: no file at all
    const char* where;  // what the message says after the file's name
};

// gtest finds this by argument-dependent lookup and prints the row's name in its messages instead
// of the struct's raw bytes.
void PrintTo(const BadMapRow& row, std::ostream* os) {
    *os << row.name;
}

class BadMap : public MapFiles, public ::testing::WithParamInterface<BadMapRow> {};

TEST_P(BadMap, GetsOneErrorBoxNamingTheFileLineAndColumnAndChangesNothing) {
    const BadMapRow& row = GetParam();
    openPath = dir.filePath("bad.txt");
    // Tests the pointer, not the length: the "Empty" row has to create a file without content,
    // while "Missing" must leave none.
    if (row.text != nullptr) {
        WriteText(openPath, row.text);
    }
    // The diagonal from (212, 162) to (287, 237) passes exactly through the shared corner (250,
    // 200), so it paints two cells and neither of their neighbours.
    Stroke(Qt::LeftButton, {CellCentre(1, 1), CellCentre(2, 2)});
    const int edits = view.GetEditCount();

    MessageSeen seen;
    CloseMessageBox(&view, &seen);
    ChooseFromMenu(QStringLiteral("Open map"));
    // Lets pending events run, so that a second message box would still be counted.
    QTest::qWait(30);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_TRUE(seen.text.startsWith(openPath + row.where)) << seen.text.toStdString();
    EXPECT_EQ(view.GetMeshSize(), 4);
    EXPECT_EQ(view.GetEditCount(), edits);
    EXPECT_EQ(CellsHolding(CParamView::kDefaultBrush), (std::set<Cell>{{1, 1}, {2, 2}}));
    EXPECT_TRUE(opened.empty());
}

// Lines and columns count from 1: in "3, x" the x is at column 4, and the short row "3" is
// reported at column 2, just past its end. The lambda's names become part of the test names, so
// they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMap,
    ::testing::Values(BadMapRow{"AWord", "1, 2\n3, x\n", ":2:4: 'x' is not a number"},
                      BadMapRow{"ARaggedRow", "1 2\n3\n", ":2:2: expected 2 numbers"},
                      BadMapRow{"NotSquare", "1 2\n3 4\n5 6\n", ":3:1: expected 2 rows"},
                      BadMapRow{"Empty", "", ":1:1: the map holds no numbers"},
                      BadMapRow{"Missing", nullptr, ": cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
