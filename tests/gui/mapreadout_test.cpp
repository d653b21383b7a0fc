// The read-out of every map view: the pointer moved over a known cell, the status line names the
// cell, its centre in the scene's unit and its values, worked out here by hand from the solver's
// placing of the cells (x to the right, y upwards, the domain centred at its centre).
#include "gui/mapreadout.h"

#include <gtest/gtest.h>

#include <QTest>
#include <limits>
#include <optional>
#include <vector>

#include "fixtures.h"
#include "gui/compareresultdlg.h"
#include "gui/imagedlg.h"
#include "gui/measurementresultdlg.h"
#include "gui/scalebar.h"
#include "workbench.h"

namespace {

struct ReadoutRow {
    const char* name;
    MapFrame frame;
    int n;
    QPoint cell;
    double eps;
    std::optional<double> sigma;
    const char* text;
};

void PrintTo(const ReadoutRow& row, std::ostream* os) {
    *os << row.name;
}

class Readout : public ::testing::TestWithParam<ReadoutRow> {};

TEST_P(Readout, NamesTheCellItsCentreAndItsValues) {
    const ReadoutRow& row = GetParam();
    EXPECT_EQ(ReadoutText(row.frame, row.n, row.cell, row.eps, row.sigma).toStdString(), row.text);
}

// Half a cell is 1/8 of a wavelength on a 4 x 4 mesh: centres at -3/8, -1/8, 1/8, 3/8; 0.02 m of
// the 0.16 m domain; half a wavelength on a 2 x 2 mesh two wavelengths wide.
INSTANTIATE_TEST_SUITE_P(
    Cells, Readout,
    ::testing::Values(
        ReadoutRow{"LowerLeftOfTheMiddle",
                   MapFrame{},
                   4,
                   {1, 2},
                   3,
                   std::nullopt,
                   "cell (1, 2)  centre (-0.125, -0.125) wavelengths  \u03b5\u2032 3"},
        ReadoutRow{"TopLeftCorner",
                   MapFrame{},
                   4,
                   {0, 0},
                   1,
                   std::nullopt,
                   "cell (0, 0)  centre (-0.375, 0.375) wavelengths  \u03b5\u2032 1"},
        ReadoutRow{"LossyInMetresOffCentre",
                   MapFrame{0.16, 0.01, -0.02, QStringLiteral("m")},
                   4,
                   {3, 0},
                   2.5,
                   0.012,
                   "cell (3, 0)  centre (0.0700, 0.0400) m  \u03b5\u2032 2.5  \u03c3 0.012 S/m"},
        ReadoutRow{"TwoWavelengthsWide",
                   MapFrame{2.0},
                   2,
                   {0, 1},
                   1.5,
                   std::nullopt,
                   "cell (0, 1)  centre (-0.500, -0.500) wavelengths  \u03b5\u2032 1.5"},
        // A physical scene at a wavelength of 0, which no run takes: no centre to tell.
        ReadoutRow{"ADomainWithoutAWavelength",
                   MapFrame{std::numeric_limits<double>::infinity()},
                   2,
                   {0, 1},
                   1.5,
                   std::nullopt,
                   "cell (0, 1)  \u03b5\u2032 1.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The point of cell (x, y) of a view: the centre of its share of the mesh square.
QPoint CellPoint(const CParamView& view, int x, int y) {
    const QRectF square = view.MeshSquare();
    const double cell = square.width() / view.GetMeshSize();
    return (square.topLeft() + QPointF((x + 0.5) * cell, (y + 0.5) * cell)).toPoint();
}

// Moves the pointer over point of widget, from the widget's corner: a move to where the pointer
// already is would deliver nothing.
void MoveTo(QWidget* widget, QPoint point) {
    QTest::mouseMove(widget, QPoint(1, 1));
    QTest::mouseMove(widget, point);
}

// The read-out line of a window (the one of its views or the window's own).
QString ReadoutOf(const QWidget* window) {
    const auto* readout = window->findChild<CMapReadout*>();
    return readout != nullptr ? readout->text() : QStringLiteral("<no read-out>");
}

class MainWindowReadout : public WorkbenchTest {
  protected:
    static mxArray* NoSolver(mxArray* const[6], const KorvaneRunSettings&) {
        ADD_FAILURE() << "no run was expected";
        return nullptr;
    }

    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(&NoSolver);
        ShowDialog();
    }
};

TEST_F(MainWindowReadout, FollowsThePointerOverTheMeshAndClearsOffIt) {
    MakeMesh(4);
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(1, 2));  // the brush's 2
    MoveTo(view, CellCentre(1, 2));
    EXPECT_EQ(ReadoutOf(view), "cell (1, 2)  centre (-0.125, -0.125) wavelengths  \u03b5\u2032 2");
    MoveTo(view, CellCentre(3, 0));
    EXPECT_EQ(ReadoutOf(view), "cell (3, 0)  centre (0.375, 0.375) wavelengths  \u03b5\u2032 1");
    QTest::mouseMove(view, QPoint(20, view->height() / 2));  // the margin
    EXPECT_EQ(ReadoutOf(view), "");
}

// The line reads the cell again when its value changes under the pointer: a stroke's undo, its redo.
TEST_F(MainWindowReadout, ReadsTheCellAgainWhenItChangesUnderThePointer) {
    MakeMesh(4);
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(1, 2));  // the brush's 2
    MoveTo(view, CellCentre(1, 2));
    const QString place = QStringLiteral("cell (1, 2)  centre (-0.125, -0.125) wavelengths  ");
    ShortcutKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ReadoutOf(view), place + QStringLiteral("\u03b5\u2032 1"));
    ShortcutKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ReadoutOf(view), place + QStringLiteral("\u03b5\u2032 2"));
}

// The line stands in the margin over the square, the scale under it, both inside the view.
TEST_F(MainWindowReadout, TheLineAndTheScaleStandInTheMarginsOfTheMesh) {
    const QRectF square = view->MeshSquare();
    const auto* readout = view->findChild<CMapReadout*>();
    const auto* scale = view->findChild<CScaleBar*>();
    ASSERT_NE(readout, nullptr);
    ASSERT_NE(scale, nullptr);
    EXPECT_LE(readout->geometry().bottom(), square.top());
    EXPECT_GE(scale->y(), square.bottom());
    for (const QWidget* child :
         {static_cast<const QWidget*>(readout), static_cast<const QWidget*>(scale)}) {
        EXPECT_TRUE(view->rect().contains(child->geometry())) << child->metaObject()->className();
        EXPECT_TRUE(child->isVisible());
    }
}

TEST(ImageReadout, NamesTheMapUnderThePointer) {
    const ArrayPtr input(mclCreateDoubleMatrix(2, 2, mxREAL));
    const ArrayPtr result(mclCreateDoubleMatrix(2, 2, mxREAL));
    std::vector<double> in = {1, 2, 1, 1}, out = {1.25, 3, 1, 1};
    std::copy(in.begin(), in.end(), mclGetPr(input.get()));
    std::copy(out.begin(), out.end(), mclGetPr(result.get()));
    CImageDlg dlg(nullptr, 2, input.get(), result.get());
    dlg.resize(800, 400 + dlg.HeightBelowSquares());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QList<CParamView*> views = dlg.findChildren<CParamView*>();
    ASSERT_EQ(views.size(), 2);
    MoveTo(views[1], CellPoint(*views[1], 1, 0));
    EXPECT_EQ(ReadoutOf(&dlg),
              "Reconstruction: cell (1, 0)  centre (0.250, 0.250) wavelengths  \u03b5\u2032 3");
    MoveTo(views[0], CellPoint(*views[0], 0, 0));
    EXPECT_EQ(ReadoutOf(&dlg),
              "Object: cell (0, 0)  centre (-0.250, 0.250) wavelengths  \u03b5\u2032 1");
}

TEST(MeasurementReadout, GivesMetresAndTheConductivity) {
    MeasurementOutcome outcome;
    outcome.nMesh = 4;
    outcome.frequencies = {2e9};
    outcome.eps.assign(16, 1.0);
    outcome.sigma.assign(16, 0.0);
    outcome.eps[3] = 2.5;  // cell (3, 0)
    outcome.sigma[3] = 0.012;
    outcome.lossy = true;
    outcome.frame = MapFrame{0.16, 0.01, -0.02, QStringLiteral("m")};
    CMeasurementResultDlg dlg(nullptr, outcome);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* view = dlg.findChild<CParamView*>();
    MoveTo(view, CellPoint(*view, 3, 0));
    EXPECT_EQ(ReadoutOf(&dlg),
              "cell (3, 0)  centre (0.0700, 0.0400) m  \u03b5\u2032 2.5  \u03c3 0.012 S/m");
}

TEST(CompareReadout, NamesTheMethodOfTheMapUnderThePointer) {
    Comparison comparison;
    comparison.nMesh = 2;
    comparison.truth = {1, 2, 1, 1};
    comparison.record.model = KORVANE_MODEL_PHYSICAL;
    comparison.record.method = KORVANE_METHOD_GAUSS_NEWTON;
    comparison.record.scene.side = 0.5;  // two wavelengths of 0.25
    comparison.runs.push_back({KORVANE_METHOD_GAUSS_NEWTON, {1, 2, 1.5, 1}, 3, 0.1, {}});
    CCompareResultDlg dlg(nullptr, comparison);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QList<CParamView*> views = dlg.findChildren<CParamView*>();
    ASSERT_EQ(views.size(), 2);
    MoveTo(views[1], CellPoint(*views[1], 0, 1));
    EXPECT_EQ(ReadoutOf(&dlg),
              "Gauss-Newton: cell (0, 1)  centre (-0.500, -0.500) wavelengths  \u03b5\u2032 1.5");
}

}  // namespace
