#include "EditorGLView.h"

#include "kit/MainWindow.h"
#include "kit/Screen.h"

#include <GLES2/gl2.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstdio>

// The drawable: one RGBA texture with a framebuffer, reallocated when its size changes.
class EditorGLView::Drawable {
public:
    ~Drawable() { release(); }

    void ensureSize(int w, int h)
    {
        if (framebuffer_ && w == width_ && h == height_) return;
        release();
        width_ = w;
        height_ = h;
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            std::fprintf(stderr, "EditorGLView: the %d x %d drawable is incomplete\n", w, h);
    }

    void release()
    {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
        framebuffer_ = texture_ = 0;
        width_ = height_ = 0;
    }

    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }

private:
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Shows the drawable's texture over a viewport rectangle.
class EditorGLView::Presenter {
public:
    Presenter()
    {
        static const char* vertexSource =
            "attribute vec2 position;\n"
            "varying mediump vec2 uv;\n"
            "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
        static const char* fragmentSource =
            "varying mediump vec2 uv;\n"
            "uniform sampler2D drawable;\n"
            "void main() { gl_FragColor = vec4(texture2D(drawable, uv).rgb, 1.0); }\n";
        vertex_ = compile(GL_VERTEX_SHADER, vertexSource);
        fragment_ = compile(GL_FRAGMENT_SHADER, fragmentSource);
        program_ = glCreateProgram();
        glAttachShader(program_, vertex_);
        glAttachShader(program_, fragment_);
        glBindAttribLocation(program_, 0, "position");
        glLinkProgram(program_);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (!linked) std::fprintf(stderr, "EditorGLView: the present program did not link\n");
        samplerLocation_ = glGetUniformLocation(program_, "drawable");
    }

    ~Presenter()
    {
        glDeleteProgram(program_);
        glDeleteShader(vertex_);
        glDeleteShader(fragment_);
    }

    void draw(GLuint texture)
    {
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(samplerLocation_, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
    }

private:
    static GLuint compile(GLenum type, const char* source)
    {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled) std::fprintf(stderr, "EditorGLView: a present shader did not compile\n");
        return shader;
    }

    GLuint program_ = 0;
    GLuint vertex_ = 0;
    GLuint fragment_ = 0;
    GLint samplerLocation_ = -1;
};

EditorGLView::EditorGLView(QGraphicsItem* parent)
    : kit::View(parent), router_([this](uintptr_t id, bool down, QPointF position) {
          if (sink_) sink_(id, down, position);
      })
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setAcceptTouchEvents(true);
}

EditorGLView::~EditorGLView()
{
    releaseGL();
}

void EditorGLView::releaseGL()
{
    if (!drawable_ && !presenter_) return;
    // The GL objects belong to the context they were made in. Made in a window's context:
    // delete them with it current, or, when the window is gone, forget them (its context
    // and everything made in it went with it). Made without a window (tests): the context
    // that is current now is the one.
    if (!makeCurrent()) {
        (void)drawable_.release();
        (void)presenter_.release();
        return;
    }
    drawable_.reset();
    presenter_.reset();
}

QOpenGLWidget* EditorGLView::glWidget() const
{
    if (!scene()) return nullptr;
    for (QGraphicsView* view : scene()->views()) {
        if (auto* widget = qobject_cast<QOpenGLWidget*>(view->viewport())) return widget;
    }
    return nullptr;
}

bool EditorGLView::hasGLWindow() const
{
    return glWidget() != nullptr;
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
    return float(contentScaleFactor() * 0.5);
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

void EditorGLView::renderDrawable()
{
    const int w = std::max(1, drawableWidth());
    const int h = std::max(1, drawableHeight());
    GLint previousFramebuffer = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    if (!drawable_) {
        drawable_ = std::make_unique<Drawable>();
        if (QOpenGLWidget* widget = glWidget()) {
            madeInWindow_ = true;
            lastGLWidget_ = widget;
        }
    }
    drawable_->ensureSize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, drawable_->framebuffer());
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    if (draw_) draw_();
    needsDisplay_ = false;

    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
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
    if (needsDisplay_ || !drawable_) renderDrawable();
    present(painter);
    painter->endNativePainting();
}

void EditorGLView::present(QPainter* painter)
{
    if (!drawable_ || !drawable_->texture()) return;
    if (!presenter_) presenter_ = std::make_unique<Presenter>();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The view's rectangle in device pixels, top-left origin; GL counts rows from the bottom.
    const QRectF device = painter->deviceTransform().mapRect(bounds());
    const int targetHeight = viewport[1] + viewport[3];
    const int x = int(std::lround(device.x()));
    const int w = int(std::lround(device.width()));
    const int h = int(std::lround(device.height()));
    const int y = targetHeight - int(std::lround(device.y())) - h;
    glViewport(x, y, w, h);
    presenter_->draw(drawable_->texture());
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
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
    mouseDown_ = true;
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
