#include "drawablecanvas.h"

#include "blitter.h"
#include "fbo.h"
#include "piassert.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "tstream.h"

#include <algorithm>

namespace {

// Draws texture over the whole of target with the plain copy shader.
void copyInto(Fbo* target, GLuint texture, GLint filter)
{
    Blitter* copy = Platform::get()->defaultBlitter();
    target->saveBinding();
    target->bind(false);
    copy->begin(1, 1, Blitter::BlendOff);
    bindTexture(0, texture, filter);
    copy->draw(Affine2D::identity());
    copy->end();
    target->restoreBinding();
}

// Fills target with the neutral canvas bytes (128, 128, 128, 0): one colour everywhere, so
// the target keeps a single texel until it is painted.
void fillNeutral(Fbo* target) { target->makeUniform(128, 128, 128, 0); }

} // namespace

DrawableCanvas::DrawableCanvas(int w, int h, GLuint initialTexture)
{
    target = Platform::get()->createFbo(std::max(w, 1), std::max(h, 1));
    if (initialTexture)
        copyInto(target, initialTexture, GL_LINEAR);
    else
        fillNeutral(target);
    glFinish();
}

DrawableCanvas::DrawableCanvas(Fbo* adopted) : target(adopted) { PI_ASSERT(adopted); }

DrawableCanvas::~DrawableCanvas()
{
    delete target;
    delete backbuffer;
}

DrawableCanvas* DrawableCanvas::fromStream(TStream& stream, int expectedWidth, int expectedHeight)
{
    Fbo* read = Fbo::readFromStream(stream, true, std::max(1, std::max(expectedWidth, expectedHeight)));
    if (!read) return nullptr;
    if (read->width() != expectedWidth || read->height() != expectedHeight) {
        delete read;
        return nullptr;
    }
    return new DrawableCanvas(read);
}

void DrawableCanvas::clear()
{
    ++generation;
    fillNeutral(target);
    glFinish();
}

void DrawableCanvas::paint(Fbo* mask, float r, float g, float b, float a)
{
    ++generation;
    if (!paintShader_) {
        paintShader_ = Platform::get()->blitterCache().getBlitter("assets/shaders/fullcanvasblitter.glsl");
        if (paintShader_) {
            copyColorLocation_ = paintShader_->uniform("copyColor");
            paintShader_->setSampler("text", 0);
            paintShader_->setSampler("mask", 1);
        }
    }
    if (paintShader_ && mask) {
        if (!backbuffer) backbuffer = Platform::get()->createFbo(target->width(), target->height());
        copyInto(backbuffer, target->texture(), GL_NEAREST);

        target->saveBinding();
        target->bind(false);
        paintShader_->begin(1, 1, Blitter::BlendOff);
        glUniform4f(copyColorLocation_, r, g, b, a);
        bindTexture(1, mask->texture(), GL_NEAREST);
        bindTexture(0, backbuffer->texture(), GL_NEAREST);
        paintShader_->draw(Affine2D::identity());
        paintShader_->end();
        target->restoreBinding();
    }
    delete backbuffer;
    backbuffer = nullptr;
    // Issued, not waited for: the backbuffer's memory goes once the drawing that reads it is done.
    glFlush();
}

void DrawableCanvas::releaseBackbuffer()
{
    if (!backbuffer) return;
    delete backbuffer;
    backbuffer = nullptr;
    // Issued, not waited for: the backbuffer's memory goes once the drawing that reads it is done.
    glFlush();
}
