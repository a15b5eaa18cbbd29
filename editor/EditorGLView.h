#pragma once
// The editor's GL view: the editor screen's root view, in which the engine draws.
//
// Its drawable is drawableWidth() x drawableHeight() pixels (the view's points x max(1,
// contentScaleFactor x 0.5): every device pixel at ratio 1, half of them each way at ratio 2
// and above). Where the drawable is as large as the view on the screen (ratio 1, no
// transition scaling the view), each repaint of the window draws the frame straight into the
// window's framebuffer. Otherwise, like a phone's GL view, the drawable is a render target of
// its own that keeps its pixels between draws and is shown over the whole view; it is redrawn
// only when asked (setNeedsDisplay, display) or when the view's size changed, and every other
// repaint of the window only shows it again. Everything the view's children draw lies on top;
// each child control is shown from a texture of its own while it rests (kit::TextureCacheEffect).
//
// Mouse, wheel and touch events that reach the view become raw touches for the sink,
// positions in the view's points.

#include "kit/TouchRouter.h"
#include "kit/View.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QOpenGLWidget;
class ViewDrawable;
class QGraphicsSceneMouseEvent;
class QGraphicsSceneWheelEvent;
class QGraphicsSceneHoverEvent;

class EditorGLView : public kit::View {
    Q_OBJECT
public:
    using DrawCallback = std::function<void()>;
    using CancelCallback = std::function<void()>;

    explicit EditorGLView(QGraphicsItem* parent = nullptr);
    ~EditorGLView() override;

    // Called with the drawable bound (framebuffer and viewport) and cleared to the view's
    // background colour whenever it is redrawn.
    void setDrawCallback(DrawCallback callback) { draw_ = std::move(callback); }
    // Where the window holds the frame drawn last, a repaint of a part of the view asks this
    // to draw only within that part (drawable pixels from the top-left corner; the rest keeps
    // the frame before), with the drawable bound and the part cleared to the background
    // colour. It answers false when only a whole frame can be drawn: the view then shows the
    // part of a whole frame and draws the whole view at the next repaint.
    using PartDrawCallback = std::function<bool(const QRect& within)>;
    void setPartDrawCallback(PartDrawCallback callback) { drawPart_ = std::move(callback); }
    // Receives every touch: identifier (never 0), down (went down or moved) or lifted,
    // position in the view's points.
    void setTouchSink(kit::TouchRouter::Sink sink) { sink_ = std::move(sink); }
    // Hears where the mouse rests with no button held, in the view's points: inside while
    // a press there would reach this view (no control lies over the photo), else it left.
    // Answers whether a press there would paint, which makes the cursor the brush's.
    using HoverSink = std::function<bool(bool inside, QPointF position)>;
    void setHoverSink(HoverSink sink) { hover_ = std::move(sink); }
    // Called when the window takes the touches away (the mouse grab was lost).
    void setCancelCallback(CancelCallback callback) { cancel_ = std::move(callback); }

    // The window's device pixel ratio, unless a factor was set (0 follows the window again).
    double contentScaleFactor() const;
    void setContentScaleFactor(double scale) { contentScale_ = scale; }
    // The factor from view points to drawable pixels: max(1, contentScaleFactor x 0.5).
    float drawableScale() const;
    int drawableWidth() const;
    int drawableHeight() const;

    // Runs callback once, right after the window has shown its next frame (asked for here).
    // False, and nothing is kept, when the view is in no GL window.
    bool runAfterNextFrame(std::function<void()> callback);

    // Asks for a redraw of the drawable at the next repaint of the window.
    void setNeedsDisplay();
    // The same, for a change that must be shown at this screen refresh.
    void display() { setNeedsDisplay(); }
    // Asks for a redraw of a part of the drawable (its pixels from the top-left corner) at
    // the next repaint of the window: only that part of the window is painted again, the
    // part draw callback drawing the view's share. The whole view where it is not shown
    // straight in the window.
    void setNeedsDisplayIn(const QRect& area);
    bool needsDisplay() const { return needsDisplay_; }
    // How many repaints drew only a part of the view so far.
    int partsDrawn() const { return partsDrawn_; }
    // Whole frames drawn into the window so far.
    int wholesDrawn() const { return wholesDrawn_; }

    // Makes the window's GL context current (the one the engine was made in); after the
    // view left the scene, that of the window it was last shown in. False while the window
    // has no GL context yet or once it is gone; a view never shown in a GL window (tests)
    // keeps whatever context is current and answers true.
    bool makeCurrent();

    // Redraws the drawable now, with the GL context current: binds it, runs the draw
    // callback and restores the framebuffer and viewport that were bound.
    void renderDrawable();
    // The drawable's GL texture (0 before the first draw).
    unsigned drawableTexture() const;
    // The size of the drawable last drawn (0 x 0 before the first draw).
    QSize drawnSize() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Every pixel of the view is painted opaque (the background colour, then the photo).
    QPainterPath opaqueArea() const override;

    // A trackpad's native pinch, at a scene position (the main window reports these).
    void routeNativePinch(Qt::NativeGestureType type, double value, QPointF scenePos);

protected:
    bool sceneEvent(QEvent* event) override;
    // A child view that comes or goes (a help band) may change where the photo fits.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QOpenGLWidget* glWidget() const;
    void releaseGL();
    // Puts a texture cache on each control over the photo that has none.
    void cacheControls();
    // Draws a frame straight into the bound framebuffer over rect (device pixels from the
    // top-left corner), when the drawable is as large as the view on screen.
    void drawIntoWindow(const QRect& rect);
    // The same within part of rect alone (both device pixels from the top-left corner), the
    // rest of the window keeping the frame drawn before.
    void drawPartIntoWindow(const QRect& rect, const QRect& part);
    // The cursor and the hover sink for the mouse resting at a scene point; without
    // showRing the brush ring stays hidden (a button was just let go: it waits for a move).
    void pointerAt(QPointF scenePos, bool showRing = true);
    // The item a press at a scene point reaches first.
    QGraphicsItem* pressTargetAt(QPointF scenePos) const;

    DrawCallback draw_;
    PartDrawCallback drawPart_;
    CancelCallback cancel_;
    kit::TouchRouter::Sink sink_;
    HoverSink hover_;
    kit::TouchRouter router_;
    std::unique_ptr<ViewDrawable> drawable_;   // the engine draws here; shown over the view
    std::vector<std::function<void()>> afterFrame_;
    QPointer<QOpenGLWidget> lastGLWidget_;
    double contentScale_ = 0;
    bool madeInWindow_ = false;
    bool needsDisplay_ = true;
    bool mouseDown_ = false;
    bool cachePending_ = false;
    // Where the window's framebuffer holds the whole frame drawn last (device pixels); empty
    // when it does not (the drawable was shown since, or only a part was drawn).
    QRect windowFrame_;
    int partsDrawn_ = 0;
    int wholesDrawn_ = 0;
};
