#include "EditorGLView.h"

#include "kit/MainWindow.h"
#include "kit/Screen.h"
#include "kit/TextureCacheEffect.h"

#include "viewdrawable.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <cstdio>

EditorGLView::EditorGLView(QGraphicsItem* parent)
    : kit::View(parent), router_([this](uintptr_t id, bool down, QPointF position) {
          if (sink_) sink_(id, down, position);
      })
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setAcceptTouchEvents(true);
    setAcceptHoverEvents(true);
    // The part of the view a repaint covers (option->exposedRect).
    setFlag(ItemUsesExtendedStyleOption, true);
}

EditorGLView::~EditorGLView()
{
    releaseGL();
}

void EditorGLView::releaseGL()
{
    if (!drawable_) return;
    // The GL objects belong to the context they were made in. Made in a window's context:
    // delete them with it current, or, when the window is gone, forget them (its context
    // and everything made in it went with it). Made without a window (tests): the context
    // that is current now is the one.
    if (!makeCurrent()) {
        (void)drawable_.release();
        return;
    }
    drawable_.reset();
}

QOpenGLWidget* EditorGLView::glWidget() const
{
    if (!scene()) return nullptr;
    for (QGraphicsView* view : scene()->views()) {
        if (auto* widget = qobject_cast<QOpenGLWidget*>(view->viewport())) return widget;
    }
    return nullptr;
}

bool EditorGLView::makeCurrent()
{
    QOpenGLWidget* widget = glWidget();
    if (widget) {
        lastGLWidget_ = widget;
        madeInWindow_ = true;
    } else {
        // Out of the scene (popped): the window it was shown in, while that lives.
        widget = lastGLWidget_.data();
        if (!widget) return !madeInWindow_;
    }
    if (!widget->context() || !widget->context()->isValid()) return false;
    widget->makeCurrent();
    return true;
}

double EditorGLView::contentScaleFactor() const
{
    if (contentScale_ > 0) return contentScale_;
    if (QOpenGLWidget* widget = glWidget()) return widget->devicePixelRatioF();
    return kit::Screen::scale();
}

float EditorGLView::drawableScale() const
{
    // A phone halves its 2x and 3x screens to save fill; a desktop screen at ratio 1 gets
    // one drawable pixel per device pixel, so the photo is never shown upscaled.
    return float(std::max(1.0, contentScaleFactor() * 0.5));
}

int EditorGLView::drawableWidth() const
{
    return int(float(size().width()) * drawableScale());
}

int EditorGLView::drawableHeight() const
{
    return int(float(size().height()) * drawableScale());
}

bool EditorGLView::runAfterNextFrame(std::function<void()> callback)
{
    if (!glWidget()) return false;
    afterFrame_.push_back(std::move(callback));
    update();
    return true;
}

void EditorGLView::setNeedsDisplay()
{
    needsDisplay_ = true;
    update();
}

void EditorGLView::setNeedsDisplayIn(const QRect& area)
{
    auto* view = glWidget() ? kit::MainWindow::containing(this) : nullptr;
    if (!view || windowFrame_.isEmpty()) {
        setNeedsDisplay();
        return;
    }
    if (area.isEmpty()) return;
    // From drawable pixels to the view's points, then to the window's; a pixel to spare for
    // the rounding on the way.
    const float scale = drawableScale();
    const QRectF points(area.x() / scale, area.y() / scale, area.width() / scale, area.height() / scale);
    const QRect onWindow = view->mapFromScene(mapToScene(points)).boundingRect().adjusted(-1, -1, 1, 1);
    view->updateViewportPart(onWindow);
}

unsigned EditorGLView::drawableTexture() const
{
    return drawable_ ? drawable_->texture() : 0;
}

QSize EditorGLView::drawnSize() const
{
    return drawable_ ? QSize(drawable_->width(), drawable_->height()) : QSize();
}

void EditorGLView::renderDrawable()
{
    if (!drawable_) drawable_ = std::make_unique<ViewDrawable>();
    if (QOpenGLWidget* widget = glWidget()) {
        madeInWindow_ = true;
        lastGLWidget_ = widget;
    }
    const QColor background = backgroundColor();
    drawable_->setBackground(float(background.redF()), float(background.greenF()), float(background.blueF()));
    drawable_->render(drawableWidth(), drawableHeight(), [this] {
        if (draw_) draw_();
    });
    needsDisplay_ = false;
}

QVariant EditorGLView::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) setNeedsDisplay();
    // Every control laid over the photo is shown from a texture of its own while it rests,
    // so that a frame of a stroke does not paint the bars again. The cache is put on once the
    // new control is made (it is added to the view from its constructor).
    if (change == ItemChildAddedChange && !cachePending_) {
        cachePending_ = true;
        QMetaObject::invokeMethod(this, [this] { cacheControls(); }, Qt::QueuedConnection);
    }
    return kit::View::itemChange(change, value);
}

void EditorGLView::cacheControls()
{
    cachePending_ = false;
    // A control with an effect of its own (a dialog's shadow, a cache turned off) is painted
    // as it is.
    for (QGraphicsItem* child : childItems()) {
        if (!child->graphicsEffect()) kit::TextureCacheEffect::install(child);
    }
}

QPainterPath EditorGLView::opaqueArea() const
{
    QPainterPath area;
    if (backgroundColor().alpha() == 255) area.addRect(bounds());
    return area;
}

void EditorGLView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QPaintEngine* engine = painter->paintEngine();
    const bool gl = engine && (engine->type() == QPaintEngine::OpenGL2 || engine->type() == QPaintEngine::OpenGL);
    if (!gl) {
        // A raster viewport (layout tests): only the background.
        kit::View::paint(painter, option, widget);
        return;
    }
    painter->beginNativePainting();
    // The view's rectangle in device pixels, from the top-left corner.
    const QTransform toDevice = painter->deviceTransform();
    const QRectF device = toDevice.mapRect(bounds());
    const QRect rect(int(std::lround(device.x())), int(std::lround(device.y())), int(std::lround(device.width())),
                     int(std::lround(device.height())));
    const QSize wanted(std::max(1, drawableWidth()), std::max(1, drawableHeight()));
    if (toDevice.type() <= QTransform::TxTranslate && rect.size() == wanted) {
        // A repaint of a part of the window (the rest keeps what it shows) draws that part.
        const QRect exposed = toDevice.mapRect(option->exposedRect).toAlignedRect() & rect;
        if (exposed != rect)
            drawPartIntoWindow(rect, exposed);
        else
            drawIntoWindow(rect);
    } else {
        windowFrame_ = QRect();
        // A resized view gets a drawable of its new size at once, never the old one stretched.
        if (needsDisplay_ || !drawable_ || !drawable_->hasFrame() || drawnSize() != wanted) renderDrawable();
        drawable_->present(rect.x(), rect.y(), rect.width(), rect.height());
    }
    painter->endNativePainting();
    if (!afterFrame_.empty()) {
        // Queued: they run once this paint has been shown.
        QMetaObject::invokeMethod(
            this,
            [callbacks = std::move(afterFrame_)] {
                for (const auto& callback : callbacks) callback();
            },
            Qt::QueuedConnection);
        afterFrame_.clear();
    }
}

void EditorGLView::drawIntoWindow(const QRect& rect)
{
    // The drawable's pixels are the window's: the frame is drawn where it is shown, without
    // a render target of its own and a copy to the window.
    drawable_.reset();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL counts rows from the bottom.
    const int bottom = viewport[1] + viewport[3] - rect.y() - rect.height();
    glViewport(rect.x(), bottom, rect.width(), rect.height());
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x(), bottom, rect.width(), rect.height());
    const QColor background = backgroundColor();
    glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The engine's passes on the screen leave it opaque (its photo is written opaque, its
    // overlays lay their alpha over it).
    if (draw_) draw_();
    glDisable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    needsDisplay_ = false;
    windowFrame_ = rect;
    ++wholesDrawn_;
}

void EditorGLView::drawPartIntoWindow(const QRect& rect, const QRect& part)
{
    if (part.isEmpty()) return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL counts rows from the bottom.
    const int top = viewport[1] + viewport[3];
    glViewport(rect.x(), top - rect.y() - rect.height(), rect.width(), rect.height());
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(part.x(), top - part.y() - part.height(), part.width(), part.height());
    const QColor background = backgroundColor();
    glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const bool drawn = rect == windowFrame_ && drawPart_ && drawPart_(part.translated(-rect.topLeft()));
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (drawn) {
        ++partsDrawn_;
        return;
    }
    // Only a whole frame can be drawn: the part shows the part of one drawn aside, and the
    // whole view is drawn at the next repaint.
    renderDrawable();
    glEnable(GL_SCISSOR_TEST);
    glScissor(part.x(), top - part.y() - part.height(), part.width(), part.height());
    drawable_->present(rect.x(), rect.y(), rect.width(), rect.height(), true);
    glDisable(GL_SCISSOR_TEST);
    windowFrame_ = QRect();
    // Asked outside the window's paint, which would not hear it.
    QMetaObject::invokeMethod(this, [this] { setNeedsDisplay(); }, Qt::QueuedConnection);
}

void EditorGLView::routeNativePinch(Qt::NativeGestureType type, double value, QPointF scenePos)
{
    if (!receivesTouches()) return;
    router_.routeNativePinch(type, value, mapFromScene(scenePos));
}

bool EditorGLView::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (!receivesTouches()) return false;
        router_.routeSceneEvent(event);
        event->accept();
        return true;
    case QEvent::UngrabMouse:
        // The window took the mouse away in the middle of a touch.
        if (mouseDown_) {
            mouseDown_ = false;
            if (cancel_) cancel_();
        }
        return kit::View::sceneEvent(event);
    default:
        return kit::View::sceneEvent(event);
    }
}

void EditorGLView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!receivesTouches()) {
        event->ignore();
        return;
    }
    event->accept();
    if (!mouseDown_ && hover_) hover_(false, event->pos());
    mouseDown_ = true;
    // The middle button drags the photo: the hand holds it.
    if (event->buttons() & Qt::MiddleButton) setCursor(Qt::ClosedHandCursor);
    router_.routeSceneEvent(event);
}

void EditorGLView::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (mouseDown_) router_.routeSceneEvent(event);
}

void EditorGLView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!mouseDown_) return;
    router_.routeSceneEvent(event);
    mouseDown_ = event->buttons() != Qt::NoButton;
    // The cursor is brought up to date; the ring waits for the mouse to move on.
    if (!mouseDown_) pointerAt(event->scenePos(), false);
}

void EditorGLView::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    if (!mouseDown_) pointerAt(event->scenePos());
}

void EditorGLView::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (!mouseDown_) pointerAt(event->scenePos());
}

void EditorGLView::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    if (mouseDown_) return;
    if (hover_) hover_(false, event->pos());
    unsetCursor();
}

void EditorGLView::pointerAt(QPointF scenePos, bool showRing)
{
    const bool overPhoto = receivesTouches() && pressTargetAt(scenePos) == this;
    const bool paints = hover_ && hover_(overPhoto && showRing, mapFromScene(scenePos));
    // Controls over the photo show the plain pointer; the photo the brush where a press paints.
    setCursor(paints && overPhoto ? Qt::CrossCursor : Qt::ArrowCursor);
}

QGraphicsItem* EditorGLView::pressTargetAt(QPointF scenePos) const
{
    if (!scene()) return nullptr;
    for (QGraphicsItem* item : scene()->items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (!item->isVisible() || item->acceptedMouseButtons() == Qt::NoButton) continue;
        const auto* view = dynamic_cast<const kit::View*>(item);
        if (view && !view->receivesTouches()) continue;
        return item;
    }
    return nullptr;
}

void EditorGLView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (!receivesTouches()) {
        event->ignore();
        return;
    }
    event->accept();
    router_.routeSceneEvent(event);
}
