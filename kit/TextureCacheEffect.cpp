#include "kit/TextureCacheEffect.h"

#include "kit/MainWindow.h"
#include "kit/PaintRecord.h"

#include <QGraphicsItem>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QOpenGLShaderProgram>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace kit {

namespace {

// Antialiased edges and strokes may reach a little past an item's bounding rectangle; the
// texture keeps this many device pixels more on each side (within the window).
constexpr int kMarginPixels = 4;

// The program that lays a premultiplied texture on the framebuffer texel for pixel: one per
// context group, made when first needed.
QOpenGLShaderProgram* quadProgram()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    static const char* const kProperty = "lumetta.textureCacheProgram";
    QObject* holder = context->shareGroup();
    if (auto* program = holder->property(kProperty).value<QOpenGLShaderProgram*>()) return program;
    auto* program = new QOpenGLShaderProgram(holder);
    const bool built =
        program->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                         "attribute highp vec2 position;\n"
                                         "attribute highp vec2 texel;\n"
                                         "varying highp vec2 at;\n"
                                         "void main() { at = texel; gl_Position = vec4(position, 0.0, 1.0); }\n") &&
        program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                         "uniform sampler2D picture;\n"
                                         "varying highp vec2 at;\n"
                                         "void main() { gl_FragColor = texture2D(picture, at); }\n") &&
        program->link();
    if (!built) {
        delete program;
        return nullptr;
    }
    holder->setProperty(kProperty, QVariant::fromValue(program));
    return program;
}

} // namespace

TextureCacheEffect::TextureCacheEffect(QObject* parent) : QGraphicsEffect(parent) {}

TextureCacheEffect::~TextureCacheEffect() = default;

TextureCacheEffect* TextureCacheEffect::install(QGraphicsItem* item)
{
    auto* effect = new TextureCacheEffect;
    item->setGraphicsEffect(effect);
    return effect;
}

void TextureCacheEffect::release()
{
    texture_.reset();
    valid_ = false;
    recorded_.clear();
}

QByteArray TextureCacheEffect::record(QPainter* painter)
{
    PaintRecord record(*painter->device());
    {
        QPainter recorder(&record);
        recorder.setRenderHints(painter->renderHints());
        recorder.setWorldTransform(painter->worldTransform());
        recorder.setOpacity(painter->opacity());
        drawSource(&recorder);
    }
    return record.bytes();
}

void TextureCacheEffect::draw(QPainter* painter)
{
    const QPaintEngine* engine = painter->paintEngine();
    const QTransform transform = painter->deviceTransform();
    const bool glWindow = engine && engine->type() == QPaintEngine::OpenGL2 && QOpenGLContext::currentContext();
    if (!glWindow || transform.type() > QTransform::TxScale || painter->hasClipping()) {
        if (glWindow) release();
        valid_ = false;
        drawSource(painter);
        lastDraw_ = LastDraw::Painted;
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect window(0, 0, int(std::lround(painter->device()->width() * ratio)),
                       int(std::lround(painter->device()->height() * ratio)));
    const QRect target = transform.mapRect(sourceBoundingRect(Qt::LogicalCoordinates))
                             .toAlignedRect()
                             .adjusted(-kMarginPixels, -kMarginPixels, kMarginPixels, kMarginPixels) &
                         window;
    if (target.isEmpty()) return;

    // A change is anything the bar would paint otherwise than at the frame before: whatever
    // in it changed (shown, hidden, faded, moved, restyled, repainted), or the bar shown
    // elsewhere or otherwise. Asked of the painting itself, it is seen however it came about,
    // also where the scene does not tell the bar (a child changed while the whole scene was
    // to be painted again).
    QByteArray painting = record(painter);
    const bool changed = painting != recorded_ || target != cachedRect_;
    recorded_ = std::move(painting);
    if (valid_ && !changed) {
        drawTexture(painter, target);
        changedBefore_ = false;
        lastDraw_ = LastDraw::FromCache;
        return;
    }
    if (changed && changedBefore_) {
        // Changing at every frame (an animation): painted as usual until it rests.
        valid_ = false;
        drawSource(painter);
        lastDraw_ = LastDraw::Painted;
        return;
    }
    changedBefore_ = changed;
    if (!redraw(painter, target, ratio)) {
        valid_ = false;
        drawSource(painter);
        lastDraw_ = LastDraw::Painted;
        return;
    }
    cachedRect_ = target;
    valid_ = true;
    drawTexture(painter, target);
    lastDraw_ = LastDraw::Redrawn;
}

bool TextureCacheEffect::redraw(QPainter* painter, const QRect& target, qreal ratio)
{
    // The paint engine clips and fills complex paths through the stencil: the texture has one
    // while it is drawn, and keeps only its colours between draws.
    if (!texture_ || texture_->size() != target.size()) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        texture_ = std::make_unique<QOpenGLFramebufferObject>(target.size(), format);
    } else {
        texture_->setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    }
    if (!texture_->isValid()) {
        texture_.reset();
        return false;
    }
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    texture_->bind();
    gl->glViewport(0, 0, target.width(), target.height());
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClearStencil(0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    {
        QOpenGLPaintDevice device(target.size());
        device.setDevicePixelRatio(ratio);
        QPainter bar(&device);
        bar.setRenderHints(painter->renderHints());
        // Where the window's painter would draw, moved so the target's corner is the origin.
        bar.setWorldTransform(painter->worldTransform() *
                              QTransform::fromTranslate(-target.x() / ratio, -target.y() / ratio));
        bar.setOpacity(painter->opacity());
        drawSource(&bar);
    }
    texture_->setAttachment(QOpenGLFramebufferObject::NoAttachment);
    // The window's painter binds its own framebuffer again when it draws next.
    return true;
}

void TextureCacheEffect::drawTexture(QPainter* painter, const QRect& target)
{
    painter->beginNativePainting();
    QOpenGLShaderProgram* program = quadProgram();
    if (program && texture_) {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        GLint viewport[4] = {0, 0, 0, 0};
        gl->glGetIntegerv(GL_VIEWPORT, viewport);
        const float width = float(viewport[2]), height = float(viewport[3]);
        // Device pixels from the top-left corner to clip space; GL counts rows from the bottom.
        const float left = 2.0f * float(target.left()) / width - 1.0f;
        const float right = 2.0f * float(target.left() + target.width()) / width - 1.0f;
        const float top = 1.0f - 2.0f * float(target.top()) / height;
        const float bottom = 1.0f - 2.0f * float(target.top() + target.height()) / height;
        const GLfloat positions[] = {left, bottom, right, bottom, left, top, right, top};
        const GLfloat texels[] = {0, 0, 1, 0, 0, 1, 1, 1};
        // A repaint of a part of the window (a brush's stroke) limits the paint engine to
        // it; native drawing keeps to it too. Any other paint draws the texture whole.
        const QRect part = MainWindow::partRepaintedNow();
        if (!part.isEmpty()) {
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(part.x(), viewport[1] + viewport[3] - part.y() - part.height(), part.width(), part.height());
        }
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        program->bind();
        program->setUniformValue("picture", 0);
        program->enableAttributeArray("position");
        program->enableAttributeArray("texel");
        program->setAttributeArray("position", positions, 2);
        program->setAttributeArray("texel", texels, 2);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture_->texture());
        // One texel for one pixel: no filtering may mix neighbours.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl->glDisable(GL_BLEND);
        gl->glDisable(GL_SCISSOR_TEST);
        program->disableAttributeArray("position");
        program->disableAttributeArray("texel");
        program->release();
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    painter->endNativePainting();
}

} // namespace kit
