#pragma once
// Keeps an item and everything inside it (a bar or strip of controls) as one GL texture in
// device pixels, drawn by the same GL paint engine that draws the window, so that each frame
// of a window over a live photo shows the bar as one textured quad instead of painting every
// control, text and icon again. The texture is redrawn only when something in the bar
// changed (a hover, a press, a scroll, a new text, a child shown, hidden, faded or moved) or
// when the bar moved on the screen; while it keeps changing at every frame (an animation)
// the bar is painted as usual, and cached again once it rests. The bar's pixels are those it would have painted straight into the
// window: the texture holds it over transparent black, premultiplied, and is laid on the
// window with the same source-over blend.
//
// Whether something changed is asked of the bar's painting itself at every frame: its paint
// commands are recorded (kit::PaintRecord, nothing rasterised) and compared with those of the
// frame before. The scene's own word of a change does not reach an effect in every case (a
// child that changed while the whole scene was to be painted again goes unannounced).
//
// Only a GL window, and only a bar drawn without rotation or an outer clip, is cached;
// anything else is painted as usual.

#include <QByteArray>
#include <QGraphicsEffect>
#include <QRect>
#include <QTransform>
#include <memory>

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

namespace kit {

class TextureCacheEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TextureCacheEffect(QObject* parent = nullptr);
    ~TextureCacheEffect() override;

    // Puts a new cache on item (the item owns it).
    static TextureCacheEffect* install(QGraphicsItem* item);

    // How the last frame showed the bar (for tests): from the texture, from a texture drawn
    // at this frame, or painted as usual.
    enum class LastDraw { None, FromCache, Redrawn, Painted };
    LastDraw lastDraw() const { return lastDraw_; }

protected:
    void draw(QPainter* painter) override;

private:
    // What the bar asks the painter to draw at this frame, as bytes (kit::PaintRecord).
    QByteArray record(QPainter* painter);
    // Paints the bar into the texture: target is the bar's device rectangle in the window.
    bool redraw(QPainter* painter, const QRect& target, qreal ratio);
    // Lays the texture on the window's framebuffer at target (device pixels).
    void drawTexture(QPainter* painter, const QRect& target);
    void release();

    std::unique_ptr<QOpenGLFramebufferObject> texture_;
    QRect cachedRect_;            // where the texture lies in the window, device pixels
    QByteArray recorded_;         // what the bar painted at its last frame
    bool changedBefore_ = false;  // the bar changed at the frame before too
    bool valid_ = false;
    LastDraw lastDraw_ = LastDraw::None;
};

} // namespace kit
