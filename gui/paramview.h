#pragma once

#include <vector>

#include "gui/customctrlbase.h"

// One mesh cell: an interest flag (1 = the cell has a permittivity above the background, 0 = not)
// and its relative permittivity, 1.0 being free space.
struct CellParam {
    qint32 bAssigned = 0;
    double dPermittivity = 1.0;
};

// The cell store: width x height cells, the cell at column x and row y at x + y * width.
class CCellGrid {
  public:
    // Both sizes must be nonzero; every cell becomes fill.
    void Resize(int width, int height, const CellParam& fill);

    // 0 <= x < GetCols(), 0 <= y < GetRows(), on a non-empty store.
    CellParam& GetAt(int x, int y);
    const CellParam& GetAt(int x, int y) const;
    void SetAt(int x, int y, const CellParam& cell);

    int GetCols() const { return m_width; }
    int GetRows() const { return m_height; }

  private:
    std::vector<CellParam> m_cells;
    int m_width = 0;
    int m_height = 0;
};

// The mesh of the imaging domain as the user sees and edits it: N x N cells in a square centred in
// the control, interest cells filled in grey levels from black (1.0) to white (the largest
// permittivity). Double-clicking a cell opens the "Config" dialog with its permittivity; a
// confirmed value above 1.0 makes it an interest cell, any other value makes it background.
class CParamView : public CCustomCtrlBase {
    Q_OBJECT

  public:
    // A 4 x 4 mesh of background cells.
    CParamView();

    int GetMeshSize() const { return m_grid.GetCols(); }
    // n x n background cells, edit count 0, repainted. n >= 1.
    void SetMeshSize(int n);
    // The cell at column x, row y, 0 <= x, y < N.
    CellParam& GetCell(int x, int y);
    // Overwrites the cell without repainting or counting an edit; the caller repaints.
    void SetCell(int x, int y, const CellParam& cell);
    // Permittivity edits confirmed in the dialog since the mesh was last sized.
    int GetEditCount() const { return m_nEditCount; }

    void Draw(QPainter& dc) override;
    bool DrawBackground(QPainter& dc) override;

  protected:
    void OnLButtonDblClk(const QPoint& point) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // The mesh square: side pixels wide (none when side <= 0) with its top-left corner at
    // (x0, y0), cells of cell pixels.
    struct MeshGeometry {
        int side;
        float x0;
        float y0;
        float cell;
    };
    MeshGeometry Geometry() const;

    CCellGrid m_grid;
    qint32 m_nEditCount = 0;
};
