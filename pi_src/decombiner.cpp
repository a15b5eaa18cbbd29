/*
 * Splits a texture into its detail over a low-pass version with the decombine shader, which is
 * fetched once from the platform's blitter cache. decombine hands each call's new target to the
 * caller, while decombineWithBlur keeps its blur and detail targets and replaces those of any
 * earlier call.
 */
#include "decombiner.h"

#include "blitter.h"
#include "fbo.h"
#include "glblurrer.h"
#include "platform/platform.h"

Decombiner::Decombiner() = default;

Decombiner::~Decombiner()
{
    delete detail_;
    delete lowPass_;
    delete unused_;
}

bool Decombiner::ensureShader()
{
    if (!shader_) {
        shader_ = Platform::get()->blitterCache().getBlitter("assets/shaders/decombine.glsl");
        if (shader_) shader_->setSampler("text2", 1);
    }
    return shader_ != nullptr;
}

void Decombiner::render(Fbo* into, GLuint low, GLuint tex)
{
    if (!ensureShader()) return;
    glDisable(GL_BLEND);
    into->saveBinding();
    into->bind(false);
    shader_->begin(1, 1, Blitter::BlendOff);
    // The low band goes to unit 1, which ensureShader named "text2", and the texture itself goes
    // to unit 0.
    bindTexture(1, low, GL_LINEAR);
    bindTexture(0, tex, GL_LINEAR);
    shader_->draw(Affine2D::identity());
    shader_->end();
    into->restoreBinding();
}

Fbo* Decombiner::decombine(GLuint low, GLuint tex, int w, int h)
{
    // A side of zero or less becomes 1, so the target is never empty.
    Fbo* target = Platform::get()->createFbo(w > 0 ? w : 1, h > 0 ? h : 1);
    render(target, low, tex);
    return target;
}

void Decombiner::decombineWithBlur(GLuint tex, int w, int h, float radius)
{
    ensureShader();
    if (!tex) return;
    GLBlurrer blurrer(w, h, 1, radius);
    blurrer.blur(tex, w, h, false);
    delete lowPass_;
    lowPass_ = blurrer.takeResult(0);
    delete detail_;
    detail_ = Platform::get()->createFbo(w > 0 ? w : 1, h > 0 ? h : 1);
    if (lowPass_) render(detail_, lowPass_->texture(), tex);
}
