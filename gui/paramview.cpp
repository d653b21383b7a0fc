#include "gui/paramview.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/permittivitydlg.h"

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

CParamView::CParamView() {
    m_grid.Resize(4, 4, CellParam{});
}

void CParamView::SetMeshSize(int n) {
    m_grid.Resize(n, n, CellParam{});
    update();
    m_nEditCount = 0;
}

CellParam& CParamView::GetCell(int x, int y) {
    return m_grid.GetAt(x, y);
}

void CParamView::SetCell(int x, int y, const CellParam& cell) {
    m_grid.SetAt(x, y, cell);
}

CParamView::MeshGeometry CParamView::Geometry() const {
    const int width = GetWidth();
    const int height = GetHeight();
    const int side = std::min(width - 100, height - 100);
    return MeshGeometry{side, static_cast<float>(width - side) / 2.0f,
                        static_cast<float>(height - side) / 2.0f,
                        static_cast<float>(side) / static_cast<float>(GetMeshSize())};
}

bool CParamView::DrawBackground(QPainter& dc) {
    CDrawSurface surface(dc);
    surface.FillRectangle(QBrush(QColor(0, 0, 0)), 0, 0, GetWidth(), GetHeight());
    return true;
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
    surface.DrawRectangle(pen, mesh.x0, mesh.y0, side, side);
    const int n = GetMeshSize();
    if (n == 0) {
        return;
    }

    // Lines i * cell from the square's top and left edges, i = 1 ... N; the last pair lies on
    // the far edges.
    float p = mesh.cell;
    for (int i = 1; i <= n; ++i, p += mesh.cell) {
        surface.DrawLine(pen, mesh.x0, mesh.y0 + p, mesh.x0 + side, mesh.y0 + p);
        surface.DrawLine(pen, mesh.x0 + p, mesh.y0, mesh.x0 + p, mesh.y0 + side);
    }

    // The scale runs from 1.0 to the largest permittivity of all cells.
    double maximum = 1.0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            maximum = std::max(maximum, m_grid.GetAt(x, y).dPermittivity);
        }
    }
    const double span = maximum - 1.0 == 0.0 ? 0.0001 : maximum - 1.0;

    QBrush brush(Qt::SolidPattern);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const CellParam& cell = m_grid.GetAt(x, y);
            if (cell.bAssigned != 1) {
                continue;
            }
            const int grey = GreyLevel(cell.dPermittivity, span);
            brush.setColor(QColor(grey, grey, grey));
            surface.FillRectangle(brush, mesh.x0 + static_cast<float>(x) * mesh.cell + 1.0f,
                                  mesh.y0 + static_cast<float>(y) * mesh.cell + 1.0f,
                                  mesh.cell - 1.0f, mesh.cell - 1.0f);
        }
    }
}

void CParamView::OnLButtonDblClk(const QPoint& point) {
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
    const double value = dialog.GetValue();
    m_grid.SetAt(x, y, value > 1.0 ? CellParam{1, value} : CellParam{0, 1.0});
    ++m_nEditCount;
    update();
}

void CParamView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void CParamView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void CParamView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
