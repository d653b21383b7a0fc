// Undo and redo of the main window's mesh, driven by the keys and the mesh's menu: each stroke,
// "Config", "Clear", opened map and new mesh is one step back and one step forth.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "gui/guidlg.h"
#include "map_files/map_file.h"
#include "modal.h"
#include "workbench.h"

namespace {

mxArray* NoUndoRun(mxArray* const[6], const KorvaneRunSettings&) {
    ADD_FAILURE() << "no run was expected";
    return nullptr;
}

// What the user sees of the mesh: its cells, its edit count and the size in "Mesh desity".
struct MeshSeen {
    int n;
    std::vector<double> permittivities;
    std::vector<int> assigned;
    int edits;
    QString sizeField;

    bool operator==(const MeshSeen&) const = default;
};

void PrintTo(const MeshSeen& seen, std::ostream* os) {
    *os << seen.n << " x " << seen.n << ", " << seen.edits << " edits, field \""
        << seen.sizeField.toStdString() << "\":";
    for (const double value : seen.permittivities) {
        *os << ' ' << value;
    }
}

class MapUndo : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(&NoUndoRun);
        ShowDialog();
    }

    MeshSeen Seen() const {
        MeshSeen seen{view->GetMeshSize(), {}, {}, view->GetEditCount(), SizeField()->text()};
        for (int y = 0; y < seen.n; ++y) {
            for (int x = 0; x < seen.n; ++x) {
                seen.permittivities.push_back(view->GetCell(x, y).dPermittivity);
                seen.assigned.push_back(view->GetCell(x, y).bAssigned);
            }
        }
        return seen;
    }

    // The mesh as drawn with the pointer gone, so that the read-out over it is empty.
    QImage MeshImage() const {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view, &leave);
        return view->grab().toImage();
    }

    QLineEdit* SizeField() const { return qobject_cast<QLineEdit*>(dlg->childAt(300 + 150, 150)); }

    void Drag(Qt::MouseButton button, const std::vector<QPoint>& cells) {
        QTest::mousePress(view, button, {}, CellCentre(cells.front().x(), cells.front().y()));
        for (const QPoint& cell : cells) {
            QTest::mouseMove(view, CellCentre(cell.x(), cell.y()));
        }
        QTest::mouseRelease(view, button, {}, CellCentre(cells.back().x(), cells.back().y()));
    }

    // A click and a double-click on the cell, answered in "Config" with text, as a user does.
    void Configure(int x, int y, const QString& text) {
        AnswerConfig(dlg.get(), text);
        QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(x, y));
        QTest::mouseDClick(view, Qt::LeftButton, {}, CellCentre(x, y));
    }

    // Right-clicks the mesh and chooses the entry that starts with text; notes the entries.
    void FromMenu(const QString& text) {
        menuEntries.clear();
        ChooseMenuEntry(dlg.get(), text, &menuEntries);
        QTest::mouseClick(view, Qt::RightButton, {}, CellCentre(0, 0));
    }

    void Undo() { ShortcutKey(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { ShortcutKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    QStringList menuEntries;
};

// Each step is noted as the user leaves it; undoing walks back through them, the image of the
// mesh with them, and redoing walks forth again.
TEST_F(MapUndo, StepsBackAndForthThroughEveryKindOfEdit) {
    std::vector<MeshSeen> states{Seen()};
    std::vector<QImage> images{MeshImage()};
    const auto note = [&] {
        states.push_back(Seen());
        images.push_back(MeshImage());
    };

    MakeMesh(6);
    note();
    Drag(Qt::LeftButton, {{0, 0}, {2, 1}, {4, 4}, {5, 1}});  // one drag over many cells
    note();
    Configure(3, 3, "3.5");
    note();
    Drag(Qt::RightButton, {{0, 0}, {1, 1}, {2, 2}});
    note();
    FromMenu(QStringLiteral("Clear"));
    note();
    ASSERT_EQ(states.size(), 6u);
    ASSERT_EQ(states[2].edits, 1);
    ASSERT_EQ(states[3].permittivities[3 + 3 * 6], 3.5);
    ASSERT_EQ(states[4].permittivities[1 + 1 * 6], 1.0);

    for (std::size_t k = states.size() - 1; k-- > 0;) {
        Undo();
        EXPECT_EQ(Seen(), states[k]) << "undone to step " << k;
        EXPECT_EQ(MeshImage(), images[k]) << "undone to step " << k;
    }
    Undo();  // nothing before the first step
    EXPECT_EQ(Seen(), states[0]);

    for (std::size_t k = 1; k < states.size(); ++k) {
        Redo();
        EXPECT_EQ(Seen(), states[k]) << "redone to step " << k;
        EXPECT_EQ(MeshImage(), images[k]) << "redone to step " << k;
    }
}

// The press of a double-click's first click paints the cell until the double-click takes it
// back: "Config" is the one step.
TEST_F(MapUndo, ADoubleClickIsOneStep) {
    Drag(Qt::LeftButton, {{0, 0}, {1, 0}});
    const MeshSeen painted = Seen();
    Configure(2, 2, "2.5");
    ASSERT_EQ(view->GetCell(2, 2).dPermittivity, 2.5);

    Undo();
    EXPECT_EQ(Seen(), painted);
    Redo();
    EXPECT_EQ(view->GetCell(2, 2).dPermittivity, 2.5);
    Undo();
    Undo();
    EXPECT_EQ(view->GetEditCount(), 0);
    EXPECT_EQ(view->GetCell(0, 0).dPermittivity, 1.0);
}

// The menu names the step that each entry acts on, before its other entries.
TEST_F(MapUndo, TheMeshsMenuUndoesAndRedoes) {
    const MeshSeen empty = Seen();
    Drag(Qt::LeftButton, {{1, 1}, {2, 2}});
    const MeshSeen painted = Seen();

    FromMenu(QStringLiteral("Undo"));
    EXPECT_EQ(menuEntries.mid(0, 3), (QStringList{"Undo Paint", "Redo", "Open map\u2026"}));
    EXPECT_EQ(Seen(), empty);

    FromMenu(QStringLiteral("Redo"));
    EXPECT_EQ(menuEntries.mid(0, 2), (QStringList{"Undo", "Redo Paint"}));
    EXPECT_EQ(Seen(), painted);
}

// An edit after an undo drops the steps that were undone.
TEST_F(MapUndo, AnEditAfterAnUndoDropsTheRedo) {
    Drag(Qt::LeftButton, {{0, 0}});
    Drag(Qt::LeftButton, {{3, 3}});
    Undo();
    Drag(Qt::RightButton, {{0, 0}, {1, 0}});
    const MeshSeen erased = Seen();
    Redo();
    EXPECT_EQ(Seen(), erased);
    EXPECT_EQ(view->GetCell(3, 3).dPermittivity, 1.0);
}

// An opened map of another size is one step, and its undo gives the mesh's size back to the panel.
TEST_F(MapUndo, AnOpenedMapIsUndoneToTheMeshBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("object.txt");
    map_files::writeMapFile(path.toStdString(), {3, {1, 1, 1, 1, 2.5, 1, 1, 1, 1.5}});
    Drag(Qt::LeftButton, {{0, 3}, {3, 3}});
    const MeshSeen drawn = Seen();

    ASSERT_TRUE(dlg->OpenMap(path));
    const MeshSeen opened = Seen();
    ASSERT_EQ(opened.sizeField, "3");

    Undo();
    EXPECT_EQ(Seen(), drawn);
    Redo();
    EXPECT_EQ(Seen(), opened);
}

// A "Mesh" that changes nothing (the same size, nothing drawn) is no step.
TEST_F(MapUndo, AMeshLikeTheOneShownIsNoStep) {
    Drag(Qt::LeftButton, {{2, 0}});
    MakeMesh(6);
    MakeMesh(6);
    Undo();
    EXPECT_EQ(view->GetMeshSize(), 4);
    EXPECT_EQ(view->GetCell(2, 0).dPermittivity, 2.0);
}

}  // namespace
