/*
 * Renders frames offscreen at the view's size and shows them later. render makes the target again
 * only when the size changed, clears it to the opaque background, and runs the caller's draw with
 * the target bound. present draws the last frame's texture with a shader that forces alpha to 1,
 * over a rectangle given from the top-left. To do so it sets the viewport to that rectangle, then
 * puts the old viewport back.
 */
#include "viewdrawable.h"

#include "affine2d.h"
#include "blitter.h"
#include "fbo.h"

#include <algorithm>

namespace {

// Shows the frame opaque: the engine clears its background with alpha 0.
const char* const kPresentShader =
    "precision mediump float;\n"
    "uniform sampler2D text;\n"
    "varying highp vec2 texCoord;\n"
    "void main() { gl_FragColor = vec4(texture2D(text, texCoord).rgb, 1.0); }\n";

} // namespace

ViewDrawable::ViewDrawable() = default;
ViewDrawable::~ViewDrawable() = default;

void ViewDrawable::setBackground(float r, float g, float b)
{
    background_[0] = r;
    background_[1] = g;
    background_[2] = b;
}

bool ViewDrawable::hasFrame() const { return target_ && target_->texture(); }
int ViewDrawable::width() const { return target_ ? target_->width() : 0; }
int ViewDrawable::height() const { return target_ ? target_->height() : 0; }
GLuint ViewDrawable::texture() const { return target_ ? target_->texture() : 0; }

void ViewDrawable::render(int w, int h, const std::function<void()>& draw)
{
    w = std::max(1, w);
    h = std::max(1, h);
    // A new Fbo is made only when the size changed, so each frame the clear wipes the old pixels
    // from the same target.
    if (!target_ || target_->width() != w || target_->height() != h) {
        // A plain render target: linear filtering, in case it is shown at another size.
        target_ = std::make_unique<Fbo>(w, h);
        target_->create();
    }
    target_->saveBinding();
    target_->bind(false);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(background_[0], background_[1], background_[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // draw runs with the target bound, so everything it draws lands in the frame.
    if (draw) draw();

    target_->restoreBinding();
}

void ViewDrawable::present(int x, int y, int w, int h, bool keepScissor)
{
    if (!hasFrame() || w < 1 || h < 1) return;
    // The presenting shader is built on first use, with the view's context current.
    if (!presenter_) presenter_ = std::make_unique<Blitter>(kPresentShader);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL counts rows from the bottom.
    const int targetHeight = viewport[1] + viewport[3];
    // Converts from top-left to GL's bottom-up rows. Example: a viewport 600 high with y = 100 and
    // h = 200 gives row 300.
    glViewport(x, targetHeight - y - h, w, h);
    if (!keepScissor) glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    presenter_->begin(1, 1, Blitter::BlendOff);
    bindTexture(0, target_->texture(), GL_LINEAR);
    presenter_->draw(Affine2D::identity());
    presenter_->end();
    // Leaves no texture or program bound, so the caller's later GL state does not depend on the
    // presenter.
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
