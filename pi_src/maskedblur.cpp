/*
 * Blurs a source target under a painted mask: the constructor fetches the mix shader, wires its
 * samplers and makes a mask at half the source's size, then render (or firstRenderStep, one blur
 * pass per call) blurs the source and calls mix, which draws the source and three blur levels into
 * the result. The stale and rendered_ flags decide whether render draws again. While unpainted()
 * holds, the levels and result are freed and the source itself is handed back. firstRenderStep is
 * only for the first render, before render has drawn anything.
 */
#include "maskedblur.h"

#include "changedarea.h"
#include "blitter.h"
#include "drawablemask.h"
#include "fbo.h"
#include "glblurrer.h"
#include "piassert.h"
#include "platform/platform.h"

#include <algorithm>

MaskedBlur::MaskedBlur(Fbo* source, bool reblurEachTime, bool own, Fbo* maskTarget, float blurRadius)
    : reblur(reblurEachTime), radius(blurRadius)
{
    PI_ASSERT(source);
    mixShader_ = Platform::get()->blitterCache().getBlitter("assets/shaders/maskedblur.glsl");
    if (mixShader_) {
        // Units 0 to 3 carry the source and blur levels 0 to 2, and unit 4 the mask; mix binds
        // textures to these same units.
        mixShader_->setSampler("blurMaps[0]", 0);
        mixShader_->setSampler("blurMaps[1]", 1);
        mixShader_->setSampler("blurMaps[2]", 2);
        mixShader_->setSampler("blurMaps[3]", 3);
        mixShader_->setSampler("blurMask", 4);
    }
    // Halved with integer division: a 1 x 3 source gives 0 x 1, raised to a 1 x 1 mask.
    const int mw = std::max(1, source->width() / 2), mh = std::max(1, source->height() / 2);
    if (maskTarget)
        mask = new DrawableMask(mw, mh, maskTarget, 0.5f, -2.0f);
    else
        mask = new DrawableMask(mw, mh, 0.5f, -2.0f, 0.0f);
    if (own) ownedSource = source;
    // Blurred once, here, without the mask's weighting; render never blurs again and only mixes.
    if (!reblur) {
        blurrer = new GLBlurrer(source->width(), source->height(), 3, radius);
        blurrer->blur(source->texture(), source->width(), source->height(), false);
    }
}

MaskedBlur::~MaskedBlur()
{
    delete mask;
    delete result;
    delete ownedSource;
    delete blurrer;
}

void MaskedBlur::setRadius(float newRadius)
{
    radius = newRadius;
    if (blurrer) blurrer->radius = newRadius;
    stale = true;
}

bool MaskedBlur::unpainted() const
{
    const uint8_t* value = mask->target->uniformColour();
    // Only a reblurred mask counts: without reblur the levels come from the unmasked source, so
    // the mix still needs them. A null value counts as painted.
    return reblur && value && value[0] == 0;
}

Fbo* MaskedBlur::render(Fbo* source, ChangedArea* area)
{
    if (!source) source = ownedSource;
    // Nothing stale: the last result, or the source once the result was dropped, comes back
    // without drawing.
    if (rendered_ && !stale) return result ? result : source;
    // With neither a source given nor one owned there is nothing to draw from.
    if (!source) return result;
    stale = false;
    rendered_ = true;
    if (unpainted()) {
        // maskedblur.glsl keeps the band exactly where the mask is 0.
        dropLevelsAndResult();
        return source;
    }
    // A first render (of the masked blur, or since its mask was last unpainted) draws
    // everything; a first one given an area still grows it as far as the change reaches,
    // by redrawing that part of the levels again (the same texels).
    const bool first = !result;
    if (reblur) {
        if (!blurrer) blurrer = new GLBlurrer(source->width(), source->height(), 3, radius);
        const GLuint maskTexture = mask->target->texture();
        if (first) blurrer->blurWithAlpha(source->texture(), source->width(), source->height(), maskTexture, nullptr);
        if (!first || area)
            blurrer->blurWithAlpha(source->texture(), source->width(), source->height(), maskTexture, area);
    }
    mix(source, area, first);
    return result ? result : source;
}

bool MaskedBlur::firstRenderStep(Fbo* source)
{
    // Only before the first render has drawn; callers keep calling until it returns true.
    PI_ASSERT(source && !rendered_);
    if (unpainted()) {
        // Nothing to blur: the result is the source.
        stale = false;
        rendered_ = true;
        dropLevelsAndResult();
        return true;
    }
    if (reblur) {
        if (!blurrer) blurrer = new GLBlurrer(source->width(), source->height(), 3, radius);
        // With passCount 3, the first three calls each run one pass and return false, and the
        // fourth does the mix and returns true.
        if (firstRenderPasses_ < blurrer->passCount()) {
            blurrer->blurWithAlphaPass(source->texture(), source->width(), source->height(),
                                       mask->target->texture(), firstRenderPasses_++);
            return false;
        }
    }
    stale = false;
    rendered_ = true;
    mix(source, nullptr, true);
    return true;
}

void MaskedBlur::dropLevelsAndResult()
{
    delete result;
    result = nullptr;
    delete blurrer;
    blurrer = nullptr;
    // Reset together with the blurrer whose passes it counts.
    firstRenderPasses_ = 0;
}

void MaskedBlur::mix(Fbo* source, ChangedArea* area, bool whole)
{
    if (!result) result = Platform::get()->createFbo(source->width(), source->height());
    if (!mixShader_) return;
    if (area) {
        // The mix reads every level (and the mask) filtered: two texels of the smallest.
        const Fbo* smallest = blurrer && blurrer->result(2) ? blurrer->result(2) : source;
        *area = area->grownByTexels(2.0f, smallest->width(), smallest->height());
    }
    // A whole draw sets no scissor; otherwise drawing is limited to the grown area.
    ScissorScope limit(whole ? nullptr : area, result->width(), result->height());
    glDisable(GL_BLEND);
    result->saveBinding();
    result->bind(false);
    mixShader_->begin(1, 1, Blitter::BlendOff);
    bindTexture(4, mask->target->texture(), GL_LINEAR);
    // Levels 0 to 2 go to units 1 to 3; a level that has not been made is replaced by the source.
    for (int level = 2; level >= 0; --level) {
        Fbo* blurred = blurrer->result(level);
        bindTexture(level + 1, blurred ? blurred->texture() : source->texture(), GL_LINEAR);
    }
    bindTexture(0, source->texture(), GL_LINEAR);
    mixShader_->draw(Affine2D::identity());
    mixShader_->end();
    result->restoreBinding();
}
