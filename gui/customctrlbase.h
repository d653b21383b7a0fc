#pragma once

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QString>
#include <QWidget>

// The base of every owner-drawn child control of the workbench. A control is constructed without
// a window, made a visible 0 x 0 child of its owner with Create, placed with the geometry
// operations and painted through two hooks: DrawBackground, then Draw, on every paint.
//
// Like the window class all controls share, a control shows the arrow cursor, paints no
// background of its own (the parent's pixels stay under it unless DrawBackground covers them),
// and receives double-clicks as double-clicks, not as a second press.
class CCustomCtrlBase : public QWidget {
    Q_OBJECT

  public:
    // The name of the controls' shared class; every control carries it as its object name.
    static constexpr const char* kWindowClassName = "KORVANE_GUI_CTRL_WNDCLASS";

    CCustomCtrlBase();
    ~CCustomCtrlBase() override = default;

    // Makes the control a visible child of parent, at (0, 0) with size 0 x 0.
    virtual bool Create(QWidget* parent);
    // Paints the content. The base paints nothing.
    virtual void Draw(QPainter& dc);
    // Paints the background; true when it did. The base paints nothing and answers false.
    virtual bool DrawBackground(QPainter& dc);

    // Positions are in the parent's client coordinates. Without a window (before Create) the
    // getters answer 0 and the other operations do nothing.
    int GetLeft() const;
    void SetLeft(int x);
    int GetTop() const;
    void SetTop(int y);
    int GetWidth() const;
    void SetWidth(int width);
    int GetHeight() const;
    void SetHeight(int height);
    // Left, top, width, then height, each its own move or resize.
    void SetBounds(const QRect& bounds);

    // Fit the control against the edges of the parent's client rectangle, in three or four steps.
    void DockLeft();
    void DockRight();
    void DockTop();
    void DockBottom();
    void DockFill();

  protected:
    // Left-button double-click at point, in client coordinates. The base does nothing.
    virtual void OnLButtonDblClk(const QPoint& point);

    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool HasWindow() const;
    QRect ParentClientRect() const;
};

// The drawing surface that Draw and DrawBackground open on the painter they are given: anti-aliased
// shapes and high-quality smooth transforms. Closing it gives the painter its earlier state back,
// so surfaces may be opened one inside another.
class CDrawSurface {
  public:
    explicit CDrawSurface(QPainter& dc);
    ~CDrawSurface();
    CDrawSurface(const CDrawSurface&) = delete;
    CDrawSurface& operator=(const CDrawSurface&) = delete;

    void FillRectangle(const QBrush& brush, int x, int y, int width, int height);
    void FillRectangle(const QBrush& brush, float x, float y, float width, float height);
    // The pen's stroke is centred on the rectangle's edges.
    void DrawRectangle(const QPen& pen, int x, int y, int width, int height);
    void DrawRectangle(const QPen& pen, float x, float y, float width, float height);
    void DrawLine(const QPen& pen, float x1, float y1, float x2, float y2);

    QPainter& Painter() { return m_dc; }

  private:
    QPainter& m_dc;
};

// A pen of one colour and a width in pixels: flat line ends and mitred corners.
QPen MakePen(const QColor& colour, float width);

// A linear gradient from first to second across rect, in the given direction, repeated (tiled)
// beyond it.
QBrush MakeTiledGradientBrush(const QRect& rect, const QColor& first, const QColor& second,
                              Qt::Orientation direction);

// Draws text in grey level (grey, grey, grey), "Arial" at emSize points, against the top of the
// layout rectangle and against its left edge, or its right edge when alignRight; words wrap
// inside the rectangle and what does not fit in it is cut off.
void DrawLabelText(QPainter& dc, const QString& text, const QRect& layout, quint8 grey,
                   float emSize, bool alignRight);
