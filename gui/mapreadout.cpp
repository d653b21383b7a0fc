/*
 * Formats the cell under the pointer as one line of text and keeps that line current. Follow
 * connects a view's hover, edit and leave signals to closures that share one remembered cell, and
 * these pass the string from ReadoutText to setText, which repaints. Separately, PlaceInMarginOf
 * makes the line a child of a view and uses an event filter to keep it above the mesh square as
 * the view is resized.
 */
#include "gui/mapreadout.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

QString ReadoutText(const MapFrame& frame, int n, QPoint cell, double eps,
                    std::optional<double> sigma) {
    const QPointF centre = frame.CellCentre(n, cell);
    const int decimals = frame.Decimals(n);
    // A scene that the panel's text cannot place (a wavelength of 0) has no centre to tell.
    const QString where = std::isfinite(centre.x()) && std::isfinite(centre.y())
                              ? QStringLiteral("  centre (%1, %2) %3")
                                    .arg(centre.x(), 0, 'f', decimals)
                                    .arg(centre.y(), 0, 'f', decimals)
                                    .arg(frame.unit)
                              : QString();
    QString text = QStringLiteral("cell (%1, %2)%3  \u03b5\u2032 %4")
                       .arg(cell.x())
                       .arg(cell.y())
                       .arg(where)
                       .arg(eps, 0, 'g', 4);
    if (sigma) {
        text += QStringLiteral("  \u03c3 %1 S/m").arg(*sigma, 0, 'g', 3);
    }
    return text;
}

CMapReadout::CMapReadout(QWidget* parent) : QWidget(parent) {}

// Setting the same text again asks for no repaint.
void CMapReadout::setText(const QString& text) {
    if (text != m_text) {
        m_text = text;
        update();
    }
}

// The height does not depend on the text, so the line can be placed while it is still empty.
QSize CMapReadout::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height() + 2};
}

void CMapReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// The closure holds its own copy of the frame, so later changes to the caller's frame do not reach
// the read-out.
void CMapReadout::Follow(CParamView& view, const MapFrame& frame, QString name,
                         std::vector<double> sigma) {
    Follow(
        view, [frame] { return frame; }, std::move(name), std::move(sigma));
}

void CMapReadout::Follow(CParamView& view, std::function<MapFrame()> frame, QString name,
                         std::vector<double> sigma) {
    // The cell under the pointer, read again when the cells change beneath it (an edit, an undo).
    auto hovered = std::make_shared<std::optional<QPoint>>();
    // Each connection below stores its own copy of this closure; the shared pointer is what lets
    // them all see the same hovered cell. The view is held by reference, and its signals drive the
    // calls.
    const auto show = [this, &view, hovered, frame = std::move(frame), name = std::move(name),
                       sigma = std::move(sigma)](QPoint cell) {
        *hovered = cell;
        const int n = view.GetMeshSize();
        // An edit or undo can shrink the mesh under a resting pointer: a remembered cell (5, 5) no
        // longer exists in a 4 x 4 mesh, so it is forgotten before GetCell is asked for it.
        if (cell.x() >= n || cell.y() >= n) {
            *hovered = std::nullopt;
            clear();
            return;
        }
        const std::size_t k =
            static_cast<std::size_t>(cell.x()) + static_cast<std::size_t>(cell.y()) * n;
        // An empty sigma has no entry for k, which leaves the conductivity out of the text.
        const std::optional<double> loss =
            k < sigma.size() ? std::optional<double>(sigma[k]) : std::nullopt;
        // The frame is asked for at each update, so a scene whose size changes is read out with
        // its current lengths.
        const QString text =
            ReadoutText(frame(), n, cell, view.GetCell(cell.x(), cell.y()).dPermittivity, loss);
        setText(name.isEmpty() ? text : name + QStringLiteral(": ") + text);
    };
    connect(&view, &CParamView::CellHovered, this, show);
    connect(&view, &CParamView::CellsEdited, this, [hovered, show] {
        if (*hovered) {
            show(**hovered);
        }
    });
    // Forgetting the cell as well as the text keeps a later edit from bringing the line back while
    // the pointer is away.
    connect(&view, &CParamView::HoverLeft, this, [this, hovered] {
        *hovered = std::nullopt;
        clear();
    });
}

void CMapReadout::PlaceInMarginOf(CParamView& view) {
    m_pMarginView = &view;
    setParent(&view);
    // The line lies on top of the view and would otherwise take the mouse events meant for it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(220, 220, 220));
    setPalette(colours);
    view.installEventFilter(this);
    PlaceOverSquare();
    // Changing the parent hides a widget, so it has to be shown again.
    show();
}

// Just inside the frame, as wide as the view, over the square.
void CMapReadout::PlaceOverSquare() {
    const QRectF square = m_pMarginView->MeshSquare();
    const int height = sizeHint().height();
    // With the square's top at 40 and a height of 18 the line starts at 18; with the top at 20 it
    // would start at -2, so it stays at 6 and may overlap the square.
    const int top = std::max(6, static_cast<int>(square.top()) - height - 4);
    setGeometry(8, top, std::max(0, m_pMarginView->width() - 16), height);
}

// The view already has its new size when its resize event arrives here. Passing the event on to
// the base class leaves the view to handle it too.
bool CMapReadout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pMarginView && event->type() == QEvent::Resize) {
        PlaceOverSquare();
    }
    return QWidget::eventFilter(watched, event);
}
