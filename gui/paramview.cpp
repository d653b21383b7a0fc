#include "gui/paramview.h"

#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "gui/numbertext.h"
#include "gui/permittivitydlg.h"
#include "map_files/map_file.h"

namespace {

// Grey level of a cell on a scale where 1.0 (and below) is black and 1.0 + span is white.
// Values the scale cannot place (NaN, infinities) must not reach the integer conversion.
int GreyLevel(double permittivity, double span) {
    const double excess = permittivity - 1.0 > 0 ? permittivity - 1.0 : 0.0;
    if (std::isinf(excess)) {
        return 255;  // only an infinite maximum makes an infinite excess
    }
    const double grey = excess / span * 255.0;
    if (!(grey > 0.0)) {
        return 0;
    }
    return grey >= 255.0 ? 255 : static_cast<int>(grey);
}

// The record of a cell given a permittivity: above 1.0 an interest cell, else the background.
CellParam CellOf(double value) {
    return value > 1.0 ? CellParam{1, value} : CellParam{0, 1.0};
}

// The cell that holds a point given in cell units: cell (x, y) covers [x, x + 1) x [y, y + 1).
QPoint CellContaining(const QPointF& p) {
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

// The cells that the segment from a to b passes through, in order from a's cell to b's, with a
// and b in cell units (cell (x, y) covers [x, x + 1) x [y, y + 1)). A segment through a corner
// of the grid steps diagonally: it crosses neither of the two cells that only touch it there.
std::vector<QPoint> CellsAlong(const QPointF& a, const QPointF& b) {
    QPoint cell = CellContaining(a);
    const QPoint last = CellContaining(b);
    const QPointF d = b - a;
    const int stepX = d.x() > 0 ? 1 : -1;
    const int stepY = d.y() > 0 ? 1 : -1;
    // The parameter t of a + t d at the next vertical (horizontal) grid line, and its increase
    // from one line to the next.
    constexpr double kNever = std::numeric_limits<double>::infinity();
    double tx = d.x() != 0 ? (cell.x() + (stepX > 0 ? 1 : 0) - a.x()) / d.x() : kNever;
    double ty = d.y() != 0 ? (cell.y() + (stepY > 0 ? 1 : 0) - a.y()) / d.y() : kNever;
    const double dtx = d.x() != 0 ? 1.0 / std::abs(d.x()) : kNever;
    const double dty = d.y() != 0 ? 1.0 / std::abs(d.y()) : kNever;

    std::vector<QPoint> cells{cell};
    const std::size_t steps =
        static_cast<std::size_t>(std::abs(last.x() - cell.x()) + std::abs(last.y() - cell.y()));
    while (cell != last && cells.size() <= steps) {
        if (tx < ty) {
            cell.rx() += stepX;
            tx += dtx;
        } else if (ty < tx) {
            cell.ry() += stepY;
            ty += dty;
        } else {
            cell += QPoint(stepX, stepY);
            tx += dtx;
            ty += dty;
        }
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

void CCellGrid::Resize(int width, int height, const CellParam& fill) {
    Q_ASSERT_X(width != 0 && height != 0, "gui/paramview", "a cell store needs cells");
    if (width != m_width || height != m_height) {
        m_cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
        m_width = width;
        m_height = height;
    }
    std::fill(m_cells.begin(), m_cells.end(), fill);
}

CellParam& CCellGrid::GetAt(int x, int y) {
    Q_ASSERT_X(!m_cells.empty(), "gui/paramview", "the cell store is empty");
    return m_cells[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_width];
}

const CellParam& CCellGrid::GetAt(int x, int y) const {
    Q_ASSERT_X(!m_cells.empty(), "gui/paramview", "the cell store is empty");
    return m_cells[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_width];
}

void CCellGrid::SetAt(int x, int y, const CellParam& cell) {
    GetAt(x, y) = cell;
}

CParamView::CParamView()
    : m_chooseOpenFile(&ChooseFileToOpen), m_chooseSaveFile(&ChooseFileToSave) {
    m_grid.Resize(4, 4, CellParam{});
    setMouseTracking(true);
}

void CParamView::EnableEditing() {
    m_bEditable = true;
    // Right-button presses and releases all come here: a right drag erases, and a right click
    // opens the menu of the mesh.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void CParamView::SetFileChoosers(FileChooser open, FileChooser save) {
    m_chooseOpenFile = std::move(open);
    m_chooseSaveFile = std::move(save);
}

double CParamView::GetScaleMaximum() const {
    if (m_scaleMaximum) {
        return std::max(*m_scaleMaximum, 1.0);
    }
    double maximum = 1.0;
    for (int y = 0; y < m_grid.GetRows(); ++y) {
        for (int x = 0; x < m_grid.GetCols(); ++x) {
            maximum = std::max(maximum, m_grid.GetAt(x, y).dPermittivity);
        }
    }
    return maximum;
}

void CParamView::SetScaleMaximum(std::optional<double> maximum) {
    m_scaleMaximum = maximum;
    update();
}

void CParamView::SetColourMap(map_files::ColourMap colours) {
    m_colours = colours;
    update();
}

void CParamView::SetMargins(const QMargins& margins) {
    m_margins = margins;
    update();
}

void CParamView::SetGridFrom(double pixels) {
    m_gridFrom = pixels;
    update();
}

void CParamView::SetAxes(std::optional<MapFrame> frame) {
    m_axes = std::move(frame);
    update();
}

QRectF CParamView::MeshSquare() const {
    const MeshGeometry mesh = Geometry();
    return mesh.side <= 0 ? QRectF() : QRectF(mesh.x0, mesh.y0, mesh.side, mesh.side);
}

void CParamView::SetMeshSize(int n) {
    m_grid.Resize(n, n, CellParam{});
    update();
    m_nEditCount = 0;
    m_stroke.reset();
    m_clickUndo.reset();
}

CellParam& CParamView::GetCell(int x, int y) {
    return m_grid.GetAt(x, y);
}

void CParamView::SetCell(int x, int y, const CellParam& cell) {
    m_grid.SetAt(x, y, cell);
}

void CParamView::SetCells(const CCellGrid& cells) {
    m_grid = cells;
    update();
}

void CParamView::RestoreCells(const CCellGrid& cells, int editCount) {
    SetCells(cells);
    m_nEditCount = editCount;
    m_stroke.reset();
    m_clickUndo.reset();
    emit CellsEdited();
}

CParamView::MeshGeometry CParamView::Geometry() const {
    const int width = GetWidth() - m_margins.left() - m_margins.right();
    const int height = GetHeight() - m_margins.top() - m_margins.bottom();
    const int side = std::min(width, height);
    return MeshGeometry{side, static_cast<float>(m_margins.left() + (width - side) / 2.0),
                        static_cast<float>(m_margins.top() + (height - side) / 2.0),
                        static_cast<float>(side) / static_cast<float>(GetMeshSize())};
}

bool CParamView::DrawBackground(QPainter& dc) {
    CDrawSurface surface(dc);
    surface.FillRectangle(QBrush(QColor(0, 0, 0)), 0, 0, GetWidth(), GetHeight());
    return true;
}

bool CParamView::HoldsDrawnMap() const {
    if (m_nEditCount <= 0) {
        return false;
    }
    for (int y = 0; y < m_grid.GetRows(); ++y) {
        for (int x = 0; x < m_grid.GetCols(); ++x) {
            if (m_grid.GetAt(x, y).bAssigned != 0) {
                return true;
            }
        }
    }
    return false;
}

void CParamView::Draw(QPainter& dc) {
    CDrawSurface surface(dc);
    const MeshGeometry mesh = Geometry();

    QPen pen = MakePen(QColor(0, 150, 0), 5.0f);
    surface.DrawRectangle(pen, 0, 0, GetWidth(), GetHeight());
    if (mesh.side <= 0) {
        return;
    }

    pen.setColor(QColor(200, 200, 200));
    pen.setWidthF(1.0);
    const float side = static_cast<float>(mesh.side);
    const int n = GetMeshSize();
    const bool gridLines = mesh.cell >= m_gridFrom;
    // Under the grid the cells stop a pixel short of their lines and of the square's outline;
    // without it they fill the square, and the outline goes over them.
    const auto outline = [&] { surface.DrawRectangle(pen, mesh.x0, mesh.y0, side, side); };
    if (gridLines) {
        outline();
    }
    if (n == 0) {
        return;
    }

    // Lines i * cell from the square's top and left edges, i = 1 ... N; the last pair lies on
    // the far edges.
    if (gridLines) {
        float p = mesh.cell;
        for (int i = 1; i <= n; ++i, p += mesh.cell) {
            surface.DrawLine(pen, mesh.x0, mesh.y0 + p, mesh.x0 + side, mesh.y0 + p);
            surface.DrawLine(pen, mesh.x0 + p, mesh.y0, mesh.x0 + p, mesh.y0 + side);
        }
    }

    // The scale runs from 1.0 to the largest permittivity of all cells, or to the one set.
    const double maximum = GetScaleMaximum();
    const double span = maximum - 1.0 == 0.0 ? 0.0001 : maximum - 1.0;

    // Black is no level of viridis: there the background is filled too.
    const bool fillAll = m_colours != map_files::ColourMap::grey;
    // Without lines the cells meet on whole pixels, edge i at round(x0 + i cell), so that no
    // seam of the background shows between them.
    const auto edge = [&mesh](float origin, int i) {
        return static_cast<float>(std::round(origin + static_cast<float>(i) * mesh.cell));
    };
    QBrush brush(Qt::SolidPattern);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const CellParam& cell = m_grid.GetAt(x, y);
            if (cell.bAssigned != 1 && !fillAll) {
                continue;
            }
            brush.setColor(
                QColor(map_files::mapColour(m_colours, GreyLevel(cell.dPermittivity, span))));
            if (gridLines) {
                surface.FillRectangle(brush, mesh.x0 + static_cast<float>(x) * mesh.cell + 1.0f,
                                      mesh.y0 + static_cast<float>(y) * mesh.cell + 1.0f,
                                      mesh.cell - 1.0f, mesh.cell - 1.0f);
            } else {
                const float left = edge(mesh.x0, x);
                const float top = edge(mesh.y0, y);
                surface.FillRectangle(brush, left, top, edge(mesh.x0, x + 1) - left,
                                      edge(mesh.y0, y + 1) - top);
            }
        }
    }
    if (!gridLines) {
        outline();
    }
    if (m_axes) {
        DrawMapAxes(dc, MeshSquare(), *m_axes);
    }
}

std::optional<QPoint> CParamView::CellAt(const QPointF& point) const {
    const MeshGeometry mesh = Geometry();
    if (mesh.side <= 0) {
        return std::nullopt;
    }
    const QPoint cell = CellContaining(mesh.InCellUnits(point));
    const int n = GetMeshSize();
    if (cell.x() < 0 || cell.y() < 0 || cell.x() >= n || cell.y() >= n) {
        return std::nullopt;
    }
    return cell;
}

void CParamView::OnLButtonDblClk(const QPoint& point) {
    // The press of the first click painted the cell; the double-click edits it as it was.
    if (m_clickUndo && CellAt(point) == m_clickUndo->at) {
        m_grid.SetAt(m_clickUndo->at.x(), m_clickUndo->at.y(), m_clickUndo->before);
        --m_nEditCount;
        update();
        emit ClickTakenBack();
    }
    m_clickUndo.reset();
    m_stroke.reset();

    const int n = GetMeshSize();
    if (n == 0) {
        return;
    }
    const MeshGeometry mesh = Geometry();
    if (mesh.side <= 0) {
        return;
    }
    const float dx = static_cast<float>(point.x()) - mesh.x0;
    const float dy = static_cast<float>(point.y()) - mesh.y0;
    if (!(dx > 0 && dy > 0)) {
        return;
    }
    const int x = static_cast<int>(dx / mesh.cell);
    const int y = static_cast<int>(dy / mesh.cell);
    if (!(x < n && y < n)) {
        return;
    }

    std::printf("%d, %d\n", x, y);
    std::fflush(stdout);

    CPermittivityDlg dialog(m_grid.GetAt(x, y).dPermittivity, this);
    dialog.DoModal();
    if (dialog.IsCancelled()) {
        return;
    }
    const CellParam cell = CellOf(dialog.GetValue());
    m_grid.SetAt(x, y, cell);
    m_dBrush = cell.dPermittivity;
    ++m_nEditCount;
    update();
    emit CellsEdited();
    emit Edited(QStringLiteral("Config"));
}

// A left press starts painting at once; a right press starts erasing once the pointer moves, so
// that a right click without a drag can open the menu instead.
void CParamView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const Qt::MouseButton button = event->button();
    if (!m_bEditable || m_stroke || (button != Qt::LeftButton && button != Qt::RightButton)) {
        return;
    }
    const QPointF point = event->position();
    const bool paint = button == Qt::LeftButton;
    m_stroke = Stroke{button, paint ? CellOf(m_dBrush) : CellParam{}, point, false, false};
    m_clickUndo.reset();
    if (paint) {
        if (const std::optional<QPoint> cell = CellAt(point)) {
            m_clickUndo = ClickUndo{*cell, m_grid.GetAt(cell->x(), cell->y())};
        }
        StrokeTo(point);
    }
}

void CParamView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_stroke && event->buttons().testFlag(m_stroke->button)) {
        m_stroke->moved = true;
        StrokeTo(event->position());
    }
    ShowHovered(event->position());
}

void CParamView::leaveEvent(QEvent* event) {
    CCustomCtrlBase::leaveEvent(event);
    emit HoverLeft();
}

void CParamView::ShowHovered(const QPointF& point) {
    if (const std::optional<QPoint> cell = CellAt(point)) {
        emit CellHovered(*cell);
    } else {
        emit HoverLeft();
    }
}

void CParamView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (m_stroke && event->button() == m_stroke->button) {
        EndStroke(event->position());
    }
}

// Gives the stroke's value to every cell that the pointer crossed since the stroke's last point.
void CParamView::StrokeTo(const QPointF& point) {
    const MeshGeometry mesh = Geometry();
    const int n = GetMeshSize();
    if (mesh.side <= 0 || (m_stroke->button == Qt::RightButton && !m_stroke->moved)) {
        m_stroke->last = point;
        return;
    }
    bool changed = false;
    for (const QPoint& cell :
         CellsAlong(mesh.InCellUnits(m_stroke->last), mesh.InCellUnits(point))) {
        if (cell.x() >= 0 && cell.y() >= 0 && cell.x() < n && cell.y() < n) {
            m_grid.SetAt(cell.x(), cell.y(), m_stroke->cell);
            changed = true;
        }
    }
    if (m_clickUndo && CellAt(point) != m_clickUndo->at) {
        m_clickUndo.reset();
    }
    m_stroke->last = point;
    if (changed) {
        m_stroke->reachedMesh = true;
        update();
    }
}

// A stroke that reached the mesh counts as one edit; a right click that did not move opens the
// menu.
void CParamView::EndStroke(const QPointF& point) {
    StrokeTo(point);
    const Stroke stroke = *m_stroke;
    m_stroke.reset();
    if (stroke.button == Qt::RightButton && !stroke.moved) {
        ShowMeshMenu(point.toPoint());
        return;
    }
    if (stroke.reachedMesh) {
        ++m_nEditCount;
        emit CellsEdited();
        emit Edited(stroke.button == Qt::LeftButton ? QStringLiteral("Paint")
                                                    : QStringLiteral("Erase"));
    }
}

void CParamView::ShowMeshMenu(const QPoint& point) {
    QMenu menu(this);
    if (!actions().isEmpty()) {
        menu.addActions(actions());
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Open map\u2026"), this, &CParamView::OnOpenMap);
    menu.addAction(QStringLiteral("Save map\u2026"), this, &CParamView::OnSaveMap);
    menu.addAction(QStringLiteral("Clear"), this, &CParamView::OnClear);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Brush value (%1)\u2026").arg(m_dBrush, 0, 'g', 10), this,
                   &CParamView::OnBrushValue);
    AddColourMapChoice(menu, m_colours,
                       [this](map_files::ColourMap colours) { SetColourMap(colours); });
    menu.exec(mapToGlobal(point));
}

void CParamView::OnOpenMap() {
    const QString path = m_chooseOpenFile(this, QStringLiteral("Open map"),
                                          QStringLiteral("Map files (*.txt);;All files (*)"));
    if (!path.isEmpty()) {
        OpenMap(path);
    }
}

void CParamView::OnSaveMap() {
    const QString path =
        m_chooseSaveFile(this, QStringLiteral("Save map"), QStringLiteral("Map files (*.txt)"));
    if (!path.isEmpty()) {
        SaveMap(path);
    }
}

// Every cell back to the background; as after a new mesh of the same size, nothing is edited.
void CParamView::OnClear() {
    SetMeshSize(GetMeshSize());
    emit CellsEdited();
    emit Edited(QStringLiteral("Clear"));
}

// The brush takes the value confirmed in "Config", as after a double-click.
void CParamView::OnBrushValue() {
    CPermittivityDlg dialog(m_dBrush, this);
    dialog.DoModal();
    if (!dialog.IsCancelled()) {
        m_dBrush = CellOf(dialog.GetValue()).dPermittivity;
    }
}

bool CParamView::OpenMap(const QString& path) {
    map_files::PermittivityMap map;
    try {
        map = map_files::readMapFile(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // The workbench's objects are lossless: a lossy map would lose its loss without a word.
    if (!map.loss.empty()) {
        ShowErrorBox(this, path + QStringLiteral(": the map has lossy (complex) cells, which the "
                                                 "workbench does not model; korvane-invert "
                                                 "--model physical inverts them"));
        return false;
    }
    TakeMap(map);
    emit Edited(QStringLiteral("Open map"));
    return true;
}

void CParamView::TakeMap(const map_files::PermittivityMap& map) {
    m_grid.Resize(map.n, map.n, CellParam{});
    for (int y = 0; y < map.n; ++y) {
        for (int x = 0; x < map.n; ++x) {
            const double value = map.at(x, y);
            m_grid.SetAt(x, y, CellParam{value > 1.0 ? 1 : 0, value});
        }
    }
    const long long cells = static_cast<long long>(map.n) * map.n;
    m_nEditCount = static_cast<qint32>(std::min<long long>(cells, INT_MAX));
    m_stroke.reset();
    m_clickUndo.reset();
    update();
    emit MeshOpened(map.n);
    emit CellsEdited();
}

bool CParamView::SaveMap(const QString& path) {
    const int n = GetMeshSize();
    map_files::PermittivityMap map{n, {}};
    map.cells.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            map.cells.push_back(m_grid.GetAt(x, y).dPermittivity);
        }
    }
    try {
        map_files::writeMapFile(QFile::encodeName(path).toStdString(), map);
    } catch (const std::exception& e) {
        ShowErrorBox(
            this,
            QStringLiteral("The map cannot be saved: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}
