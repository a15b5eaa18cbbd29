/*
 * Keeps a band together with a half-size mask and a dirty flag: the constructor fetches the shader
 * and wires its samplers, the destructor frees both the mask and the band, and setSource swaps the
 * band.
 */
#include "maskedcolor.h"

#include "blitter.h"
#include "drawablemask.h"
#include "fbo.h"
#include "piassert.h"
#include "platform/platform.h"

#include <algorithm>

MaskedColor::MaskedColor(Fbo* band, Fbo* maskTarget, float r, float g, float b) : color{r, g, b}, source(band)
{
    PI_ASSERT(band);
    shader_ = Platform::get()->blitterCache().getBlitter("assets/shaders/maskedcolor.glsl");
    if (shader_) {
        shader_->setSampler("original", 0);
        shader_->setSampler("mask", 1);
    }
    const int w = std::max(1, band->width() / 2), h = std::max(1, band->height() / 2);
    if (maskTarget)
        mask = new DrawableMask(w, h, maskTarget, 1.0f, -2.0f);
    else
        mask = new DrawableMask(w, h, 1.0f, -2.0f, 0.0f);
}

MaskedColor::~MaskedColor()
{
    delete mask;
    delete source;
}

void MaskedColor::setSource(Fbo* newSource)
{
    // Passing the current source again deletes nothing and only marks it dirty.
    if (newSource != source) delete source;
    source = newSource;
    dirty = true;
}
