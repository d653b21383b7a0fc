// The undo history of the main window's mesh. Every change that the user makes to the map is one
// step: a whole stroke, a confirmed "Config", "Clear", an opened map, a new mesh, a
// reconstruction taken with "Use as map". Undo (Ctrl+Z) and redo (Ctrl+Shift+Z) put the cells,
// the mesh's size and its edit count back as they were after each step.
#pragma once

#include <QAction>
#include <QObject>
#include <QUndoStack>

#include "gui/paramview.h"

class CMapUndo : public QObject {
    Q_OBJECT

  public:
    // The steps kept; the oldest go first.
    static constexpr int kStepLimit = 100;

    // Follows the view's edits (its Edited and ClickTakenBack signals) from the map it holds now.
    explicit CMapUndo(CParamView& view);

    // Makes the change from the map after the last step to the view's map one step named text;
    // nothing when the two are the same.
    void Record(const QString& text);

    // The window's "Undo" and "Redo" actions, with their shortcuts and the step they act on in
    // their texts.
    QAction* UndoAction() const { return m_undo; }
    QAction* RedoAction() const { return m_redo; }

  signals:
    // A step undone or redone left an n x n mesh of another size than before.
    void MeshResized(int n);

  private:
    class Step;
    friend class Step;

    // The view's map and edit count, as one side of a step.
    struct MeshState {
        CCellGrid cells;
        int editCount = 0;
    };
    MeshState ViewState() const;
    void Show(const MeshState& state);
    void DropClickStep();

    CParamView& m_view;
    QUndoStack m_stack;
    QAction* m_undo;
    QAction* m_redo;
    // The map after the last step recorded, undone or redone: the step before the next one.
    MeshState m_last;
    // The step pushed last, while the stack holds it.
    QUndoCommand* m_lastStep = nullptr;
};
