#include "EditorGLView.h"

#include "kit/MainWindow.h"
#include "kit/Screen.h"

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

void EditorGLView::setNeedsDisplay()
{
    needsDisplay_ = true;
    update();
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
    // A resized view gets a drawable of its new size at once, never the old one stretched.
    const QSize wanted(std::max(1, drawableWidth()), std::max(1, drawableHeight()));
    if (needsDisplay_ || !drawable_ || !drawable_->hasFrame() || drawnSize() != wanted) renderDrawable();
    // The view's rectangle in device pixels, from the top-left corner.
    const QRectF device = painter->deviceTransform().mapRect(bounds());
    drawable_->present(int(std::lround(device.x())), int(std::lround(device.y())), int(std::lround(device.width())),
                       int(std::lround(device.height())));
    painter->endNativePainting();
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
    if (!mouseDown_) pointerAt(event->scenePos());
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

void EditorGLView::pointerAt(QPointF scenePos)
{
    const bool overPhoto = receivesTouches() && pressTargetAt(scenePos) == this;
    const bool paints = hover_ && hover_(overPhoto, mapFromScene(scenePos)) && overPhoto;
    // Controls over the photo show the plain pointer; the photo the brush where a press paints.
    setCursor(paints ? Qt::CrossCursor : Qt::ArrowCursor);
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
