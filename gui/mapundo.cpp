#include "gui/mapundo.h"

#include <QKeySequence>
#include <QUndoCommand>
#include <memory>
#include <vector>

namespace {

bool SameCell(const CellParam& a, const CellParam& b) {
    return a.bAssigned == b.bAssigned && a.dPermittivity == b.dPermittivity;
}

bool IsBackground(const CellParam& cell) {
    return SameCell(cell, CellParam{});
}

// Cell k of a square grid, at column k mod N and row k / N.
const CellParam& StoredCell(const CCellGrid& grid, std::size_t k) {
    const auto n = static_cast<std::size_t>(grid.GetCols());
    return grid.GetAt(static_cast<int>(k % n), static_cast<int>(k / n));
}

void SetStoredCell(CCellGrid& grid, std::size_t k, const CellParam& cell) {
    const auto n = static_cast<std::size_t>(grid.GetCols());
    grid.SetAt(static_cast<int>(k % n), static_cast<int>(k / n), cell);
}

std::size_t StoredCellCount(const CCellGrid& grid) {
    return static_cast<std::size_t>(grid.GetCols()) * static_cast<std::size_t>(grid.GetRows());
}

}  // namespace

// One step: the cells that it changed when the mesh kept its size, or both whole maps when the
// size changed; and the edit counts on either side.
class CMapUndo::Step : public QUndoCommand {
  public:
    Step(CMapUndo& owner, const MeshState& before, const MeshState& after, const QString& text)
        : QUndoCommand(text),
          m_owner(owner),
          m_editsBefore(before.editCount),
          m_editsAfter(after.editCount) {
        if (before.cells.GetCols() != after.cells.GetCols()) {
            m_mapBefore = SparseMap::Of(before.cells);
            m_mapAfter = SparseMap::Of(after.cells);
            return;
        }
        for (std::size_t k = 0; k < StoredCellCount(after.cells); ++k) {
            if (!SameCell(StoredCell(before.cells, k), StoredCell(after.cells, k))) {
                m_changes.push_back({k, StoredCell(before.cells, k), StoredCell(after.cells, k)});
            }
        }
    }

    // Whether the step changes nothing: the same cells and the same edit count.
    bool IsEmpty() const {
        return m_mapAfter.n == 0 && m_changes.empty() && m_editsBefore == m_editsAfter;
    }

    void undo() override { Put(false); }

    // The first redo comes from the push, with the step already in the view.
    void redo() override {
        if (m_done) {
            Put(true);
        }
        m_done = true;
    }

  private:
    // A map as a step keeps it: its side and the cells that are not the background, each at its
    // place x + y N, so that a step costs what the user drew, not the mesh.
    struct SparseMap {
        struct Cell {
            std::size_t at;
            CellParam value;
        };
        int n = 0;
        std::vector<Cell> cells;

        static SparseMap Of(const CCellGrid& grid) {
            SparseMap map{grid.GetCols(), {}};
            for (std::size_t k = 0; k < StoredCellCount(grid); ++k) {
                if (!IsBackground(StoredCell(grid, k))) {
                    map.cells.push_back({k, StoredCell(grid, k)});
                }
            }
            return map;
        }

        CCellGrid ToGrid() const {
            CCellGrid grid;
            grid.Resize(n, n, CellParam{});
            for (const Cell& cell : cells) {
                SetStoredCell(grid, cell.at, cell.value);
            }
            return grid;
        }
    };

    struct CellChange {
        std::size_t at;
        CellParam before;
        CellParam after;
    };

    void Put(bool after) {
        MeshState state;
        if (m_mapAfter.n != 0) {
            state.cells = after ? m_mapAfter.ToGrid() : m_mapBefore.ToGrid();
        } else {
            state.cells = m_owner.m_view.GetCells();
            for (const CellChange& change : m_changes) {
                SetStoredCell(state.cells, change.at, after ? change.after : change.before);
            }
        }
        state.editCount = after ? m_editsAfter : m_editsBefore;
        m_owner.Show(state);
    }

    CMapUndo& m_owner;
    std::vector<CellChange> m_changes;
    SparseMap m_mapBefore;
    SparseMap m_mapAfter;
    int m_editsBefore;
    int m_editsAfter;
    bool m_done = false;
};

CMapUndo::CMapUndo(CParamView& view)
    : m_view(view),
      m_undo(m_stack.createUndoAction(this, QStringLiteral("Undo"))),
      m_redo(m_stack.createRedoAction(this, QStringLiteral("Redo"))),
      m_last(ViewState()) {
    m_stack.setUndoLimit(kStepLimit);
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(&view, &CParamView::Edited, this, &CMapUndo::Record);
    connect(&view, &CParamView::ClickTakenBack, this, &CMapUndo::DropClickStep);
}

CMapUndo::MeshState CMapUndo::ViewState() const {
    return {m_view.GetCells(), m_view.GetEditCount()};
}

void CMapUndo::Record(const QString& text) {
    MeshState now = ViewState();
    auto step = std::make_unique<Step>(*this, m_last, now, text);
    if (step->IsEmpty()) {
        return;
    }
    m_last = std::move(now);
    m_lastStep = step.get();
    m_stack.push(step.release());
}

void CMapUndo::Show(const MeshState& state) {
    const int n = m_view.GetMeshSize();
    m_last = state;
    m_view.RestoreCells(state.cells, state.editCount);
    if (state.cells.GetCols() != n) {
        emit MeshResized(state.cells.GetCols());
    }
}

// The press of a click painted a cell, and the double-click that it began took the cell back:
// the click's step goes, without a redo.
// A click that changed nothing made no step, and the view is as after the last one.
void CMapUndo::DropClickStep() {
    const bool clickStepOnTop = m_stack.count() > 0 && m_stack.index() == m_stack.count() &&
                                m_stack.command(m_stack.count() - 1) == m_lastStep;
    if (clickStepOnTop && !Step(*this, m_last, ViewState(), {}).IsEmpty()) {
        m_lastStep->setObsolete(true);
        m_stack.undo();
    }
    m_last = ViewState();
}
