#pragma once
// The drawable of an on-screen view: a render target the engine draws a frame into, which
// keeps its pixels between frames and is shown (presented) over the view's rectangle of
// whatever framebuffer is bound at that moment, as often as the window repaints.
//
// The interface owns one per GL view and calls it with the view's GL context current; the
// GL objects belong to that context. Rendering and presenting leave the framebuffer and
// viewport that were bound as they were.

#include "platform/gl.h"

#include <functional>
#include <memory>

class Blitter;
class Fbo;

class ViewDrawable {
public:
    ViewDrawable();
    ~ViewDrawable();
    ViewDrawable(const ViewDrawable&) = delete;
    ViewDrawable& operator=(const ViewDrawable&) = delete;

    // The colour (R, G, B, 0..1) the drawable is cleared to, opaque, before each frame.
    void setBackground(float r, float g, float b);

    // Draws a frame of w x h pixels (each at least 1): the target is made again when its size
    // changed, bound with its viewport, cleared to the background, and draw is called.
    void render(int w, int h, const std::function<void()>& draw);

    // Shows the last frame, opaque, over the rectangle (x, y, w, h) of the bound framebuffer,
    // in pixels from its top-left corner (the framebuffer's height is that of the viewport
    // bound now, from the bottom). Nothing happens before the first frame. With keepScissor
    // the scissor the caller set limits it to a part of that rectangle.
    void present(int x, int y, int w, int h, bool keepScissor = false);

    bool hasFrame() const;
    int width() const;
    int height() const;
    // The frame's GL texture (0 before the first frame).
    GLuint texture() const;

private:
    std::unique_ptr<Fbo> target_;
    std::unique_ptr<Blitter> presenter_;
    float background_[3] = {0, 0, 0};
};
