#pragma once

#include <QMargins>
#include <optional>
#include <vector>

#include "gui/customctrlbase.h"
#include "gui/dialogs.h"
#include "gui/mapframe.h"
#include "map_files/colour_map.h"
#include "map_files/map_file.h"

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
//
// A view made editable (the main window's) also takes strokes: a left drag paints every cell it
// crosses with the brush value (the last value confirmed in "Config"), a right drag returns them
// to the background 1.0; a right click without a drag opens the menu of the mesh: the view's own
// actions (QWidget::actions(), the main window's "Undo" and "Redo"), then "Open map…", "Save
// map…" (files in the runner's format), "Clear", "Brush value…" and "Viridis colours".
//
// Every view tells which cell the pointer is over (CellHovered), for a read-out of its values. In
// the viridis colour map every cell is filled, the background too, with the colour of its level;
// grey, the default, fills the interest cells only.
class CParamView : public CCustomCtrlBase {
    Q_OBJECT

  public:
    // The brush of a new view: a permittivity of 2.
    static constexpr double kDefaultBrush = 2.0;

    // A 4 x 4 mesh of background cells.
    CParamView();

    // Turns the strokes and the menu of the mesh on.
    void EnableEditing();
    double GetBrush() const { return m_dBrush; }
    // Replaces the file dialogs that "Open map…" and "Save map…" ask.
    void SetFileChoosers(FileChooser open, FileChooser save);

    // Takes the map of a file in the runner's format as the mesh, every cell counted as an edit.
    // A file that cannot be read or is not a map gets one "Error" box naming the file, line and
    // column, and the mesh stays as it was. Returns whether the map was taken.
    bool OpenMap(const QString& path);
    // Takes a lossless map as the mesh, as a map file is taken.
    void TakeMap(const map_files::PermittivityMap& map);
    // Writes the mesh's permittivities in the runner's format; an "Error" box when it cannot.
    bool SaveMap(const QString& path);

    // The permittivity drawn white: the largest of all cells (at least 1.0), or the maximum set
    // here, so that several views can share one scale. No value returns to the view's own.
    double GetScaleMaximum() const;
    void SetScaleMaximum(std::optional<double> maximum);

    map_files::ColourMap GetColourMap() const { return m_colours; }
    void SetColourMap(map_files::ColourMap colours);
    // Axes of the scene's x and y in the margins, left and under the square; none by default.
    void SetAxes(std::optional<MapFrame> frame);
    // Grid lines between the cells only where a cell is at least `pixels` wide (0, the default:
    // always); finer cells fill the square edge to edge, so that a fine map is not hidden behind
    // its lines.
    void SetGridFrom(double pixels);
    // The margins that the square keeps from the control's edges, 50 pixels each by default; the
    // square is centred in what they leave.
    void SetMargins(const QMargins& margins);
    // The mesh square in the control's pixels; empty when the control is too small for one.
    QRectF MeshSquare() const;

    int GetMeshSize() const { return m_grid.GetCols(); }
    // n x n background cells, edit count 0, repainted. n >= 1.
    void SetMeshSize(int n);
    // The cell at column x, row y, 0 <= x, y < N.
    CellParam& GetCell(int x, int y);
    // Overwrites the cell without repainting or counting an edit; the caller repaints.
    void SetCell(int x, int y, const CellParam& cell);
    // The cells as they are, for SetCells to put back.
    const CCellGrid& GetCells() const { return m_grid; }
    // Puts back cells that GetCells gave, without counting an edit; repainted.
    void SetCells(const CCellGrid& cells);
    // Puts back cells and the edit count that went with them, as an undo does; repainted, and
    // CellsEdited (not Edited) is emitted.
    void RestoreCells(const CCellGrid& cells, int editCount);
    // Permittivity edits confirmed in the dialog since the mesh was last sized.
    int GetEditCount() const { return m_nEditCount; }
    // Whether the mesh holds a map the user gave it: an edit since the mesh was last sized, and an
    // interest cell.
    bool HoldsDrawnMap() const;

    void Draw(QPainter& dc) override;
    bool DrawBackground(QPainter& dc) override;

  signals:
    // A map file was opened as an n x n mesh.
    void MeshOpened(int n);
    // Cells were changed by the user: a confirmed "Config", a stroke, a map, "Clear".
    void CellsEdited();
    // The user's edit that just ended, as a step of the map's history: "Paint" or "Erase" (a
    // stroke), "Config", "Clear" or "Open map".
    void Edited(const QString& step);
    // The press of a click painted a cell and the double-click that it began has put the cell
    // back as it was.
    void ClickTakenBack();
    // The pointer is over cell (x, y) of the mesh.
    void CellHovered(QPoint cell);
    // The pointer has left the mesh square or the view.
    void HoverLeft();

  protected:
    void leaveEvent(QEvent* event) override;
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

        // A point of the control in cells from the square's top-left corner.
        QPointF InCellUnits(const QPointF& p) const { return (p - QPointF(x0, y0)) / cell; }
    };
    MeshGeometry Geometry() const;
    // The cell under a point of the control, if the point lies in the mesh square.
    std::optional<QPoint> CellAt(const QPointF& point) const;

    // A stroke: the button that draws it, the value it gives the cells, where it last was,
    // whether it has moved and whether it has written a cell.
    struct Stroke {
        Qt::MouseButton button;
        CellParam cell;
        QPointF last;
        bool moved;
        bool reachedMesh;
    };
    // The cell that the press of a click painted and what it held before, undone when the click
    // turns out to be the first half of a double-click.
    struct ClickUndo {
        QPoint at;
        CellParam before;
    };
    void StrokeTo(const QPointF& point);
    void EndStroke(const QPointF& point);
    void ShowMeshMenu(const QPoint& point);
    void OnOpenMap();
    void OnSaveMap();
    void OnClear();
    void OnBrushValue();
    void ShowHovered(const QPointF& point);

    CCellGrid m_grid;
    qint32 m_nEditCount = 0;
    bool m_bEditable = false;
    double m_dBrush = kDefaultBrush;
    std::optional<double> m_scaleMaximum;
    map_files::ColourMap m_colours = map_files::ColourMap::grey;
    std::optional<MapFrame> m_axes;
    double m_gridFrom = 0;
    QMargins m_margins{50, 50, 50, 50};
    std::optional<Stroke> m_stroke;
    std::optional<ClickUndo> m_clickUndo;
    FileChooser m_chooseOpenFile;
    FileChooser m_chooseSaveFile;
};
