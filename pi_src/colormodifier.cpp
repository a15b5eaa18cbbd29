/*
 * Owns the colour stage's masks, canvases, lookup tables and intermediate target, and draws the
 * stage as two full-target passes through cached shaders. renderPasses fetches both shaders on
 * first use and points their samplers at units 0 to 4; each pass then binds its textures to those
 * units, and the intermediate carries pass 0's result to pass 1. writeToStream writes the sizes
 * and the six targets in the order that fromStream hands to the private constructor.
 */
#include "colormodifier.h"
#include "AppLog.h"

#include "blitter.h"
#include "changedarea.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "fbo.h"
#include "platform/platform.h"
#include "tstream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

const char* const kWhitenLut = "assets/luts/whiten.png.bin";
const char* const kFixLut = "assets/luts/remove_red.png.bin";


// One full-target pass of shader into target; the caller binds the textures in between.
template <typename BindTextures>
void fullPass(Fbo* target, Blitter* shader, BindTextures bindTextures)
{
    // The caller's binding is saved and restored, so a pass can run while another target is bound.
    target->saveBinding();
    target->bind(false);
    shader->begin(1, 1, Blitter::BlendOff);
    bindTextures();
    shader->draw(Affine2D::identity());
    shader->end();
    target->restoreBinding();
}

} // namespace

// Each side is raised to at least 1, so a zero or negative size still builds one-texel targets.
ColorModifier::ColorModifier(int w, int h) : width(std::max(w, 1)), height(std::max(h, 1))
{
    brightnessMask = new DrawableMask(width, height, 0.5f, -0.1f, 0.5f);
    saturationMask = new DrawableMask(width, height, 0.5f, -0.1f, 0.5f);
    colorFixMask = new DrawableMask(width, height, 1.0f, -2.0f, 0.0f);
    whitenMask = new DrawableMask(width, height, 3.0f, -3.0f, 0.0f);
    colorCanvas = new DrawableCanvas(width, height, 0);
    hueSatCanvas = new DrawableCanvas(width, height, 0);
    // Both tables start at the identity before their files are tried, so a failed load leaves the
    // identity in use.
    loadLuts();
}

ColorModifier::ColorModifier(int w, int h, Fbo* targets[6]) : width(w), height(h)
{
    brightnessMask = new DrawableMask(w, h, targets[0], 0.5f, -0.1f);
    saturationMask = new DrawableMask(w, h, targets[1], 0.5f, -0.1f);
    colorFixMask = new DrawableMask(w, h, targets[2], 1.0f, -2.0f);
    whitenMask = new DrawableMask(w, h, targets[3], 3.0f, -3.0f);
    colorCanvas = new DrawableCanvas(targets[4]);
    hueSatCanvas = new DrawableCanvas(targets[5]);
    loadLuts();
}

ColorModifier::~ColorModifier()
{
    // Owns the masks, canvases, tables and intermediate; the shaders belong to the cache and are
    // not deleted here.
    delete whitenLut;
    delete fixLut;
    delete brightnessMask;
    delete saturationMask;
    delete colorFixMask;
    delete whitenMask;
    delete colorCanvas;
    delete hueSatCanvas;
    delete intermediate;
}

void ColorModifier::loadLuts()
{
    fixLut = new LutTexture();
    fixLut->loadIdentity();
    whitenLut = new LutTexture();
    whitenLut->loadIdentity();
    setFixLut(kFixLut);
    setWhitenLut(kWhitenLut);
}

const char* ColorModifier::fixLutPath() { return kFixLut; }

const char* ColorModifier::whitenLutPath() { return kWhitenLut; }

bool ColorModifier::setFixLut(const char* path) { return loadLut(*fixLut, path, "redness"); }

bool ColorModifier::setWhitenLut(const char* path) { return loadLut(*whitenLut, path, "whitening"); }

bool ColorModifier::loadLut(LutTexture& table, const char* path, const char* what)
{
    // dirty is raised only on success, since a refused table leaves the output as it was.
    if (table.load(path)) {
        dirty = true;
        return true;
    }
    LOG_WARNING(Engine, "ColorModifier: the %s table %s could not be loaded; keeping the current one\n", what,
                 path ? path : "(null)");
    return false;
}

ColorModifier* ColorModifier::fromStream(TStream& stream, int expectedWidth, int expectedHeight)
{
    int32_t w = 0, h = 0;
    // A short read of either size ends the section with nothing allocated.
    if (stream.read(&w, 4) != 4 || stream.read(&h, 4) != 4) return nullptr;
    if (w != expectedWidth || h != expectedHeight || w <= 0 || h <= 0) return nullptr;

    Fbo* targets[6] = {};
    for (int i = 0; i < 6; ++i) {
        // Each target read must be exactly w x h, or the whole section is refused.
        targets[i] = Fbo::readFromStream(stream, true, std::max(w, h));
        if (!targets[i] || targets[i]->width() != w || targets[i]->height() != h) {
            // Deletes every target read so far, the failed one included (deleting null does
            // nothing).
            for (int k = 0; k <= i; ++k) delete targets[k];
            return nullptr;
        }
    }
    return new ColorModifier(w, h, targets);
}

void ColorModifier::writeToStream(TStream& stream)
{
    // Written as 32-bit values, so the section's layout does not depend on the width of int.
    const int32_t w = width, h = height;
    stream.write(&w, 4);
    stream.write(&h, 4);
    brightnessMask->target->writeToStream(stream);
    saturationMask->target->writeToStream(stream);
    colorFixMask->target->writeToStream(stream);
    whitenMask->target->writeToStream(stream);
    colorCanvas->target->writeToStream(stream);
    hueSatCanvas->target->writeToStream(stream);
}

void ColorModifier::reset()
{
    brightnessMask->fill(0.5f);
    saturationMask->fill(0.5f);
    colorFixMask->fill(0.0f);
    whitenMask->fill(0.0f);
    colorCanvas->clear();
    hueSatCanvas->clear();
    // Without the intermediate, the next render recreates it and draws both passes.
    delete intermediate;
    intermediate = nullptr;
    dirty = true;
}

void ColorModifier::render(Fbo* input, Fbo* output, ChangedArea* area) { renderPasses(input, output, area, 0, 2); }

void ColorModifier::renderPass(Fbo* input, Fbo* output, int pass)
{
    renderPasses(input, output, nullptr, pass, pass + 1);
}

void ColorModifier::renderPasses(Fbo* input, Fbo* output, ChangedArea* area, int first, int end)
{
    BlitterCache& cache = Platform::get()->blitterCache();
    // Each shader is fetched and given its sampler units once; the bindings below must use the
    // same units (0 the input or intermediate, 1 to 4 the masks, tables and canvases).
    if (!lutShader_) {
        lutShader_ = cache.getBlitter("assets/shaders/colormod_luts.glsl");
        if (lutShader_) {
            lutShader_->setSampler("original", 0);
            lutShader_->setSampler("colorFixMask", 1);
            lutShader_->setSampler("fixLut", 2);
            lutShader_->setSampler("whitenMask", 3);
            lutShader_->setSampler("whitenLut", 4);
        }
    }
    if (!colorShader_) {
        colorShader_ = cache.getBlitter("assets/shaders/colormod.glsl");
        if (colorShader_) {
            colorShader_->setSampler("original", 0);
            colorShader_->setSampler("bMask", 1);
            colorShader_->setSampler("sMask", 2);
            colorShader_->setSampler("colorCanvas", 3);
            colorShader_->setSampler("hueSatCanvas", 4);
        }
    }
    // Without both shaders or either target nothing is drawn, and the intermediate is left as it
    // was.
    if (!lutShader_ || !colorShader_ || !input || !output) return;
    // The first pass works at the input's own size: going through the smaller mask size
    // would blur the low band once more on every composite.
    if (intermediate && (intermediate->width() != input->width() || intermediate->height() != input->height())) {
        delete intermediate;
        intermediate = nullptr;
    }
    if (!intermediate) {
        intermediate = Platform::get()->createFbo(input->width(), input->height());
        first = 0;   // a new intermediate holds nothing until the first pass draws it
    }

    // Blending stays off for both passes, so each writes its texels outright.
    glDisable(GL_BLEND);
    // Both passes are per texel; the masks and canvases (another size) are read filtered.
    if (area) *area = area->grownByTexels(2.0f, std::min(width, input->width()), std::min(height, input->height()));
    // The intermediate is the second pass's alone: the first draws it where the second reads
    // it, a texel to spare around the area, so a new one is drawn there only (its texels
    // outside are never read) and the stage costs what the area costs.
    const ChangedArea firstArea = area ? area->grownByTexels(1.0f, input->width(), input->height()) : ChangedArea();
    // Pass 0 runs only when the range includes it; a new intermediate has set first to 0, so
    // renderPass(1) with none drawn yet runs both passes.
    if (first <= 0 && 0 < end) {
        // The scope lives inside the block, so its scissor is turned off before the second pass
        // sets its own.
        ScissorScope limit(area ? &firstArea : nullptr, input->width(), input->height());
        fullPass(intermediate, lutShader_, [&] {
            // Units are bound from 4 down to 0, which leaves unit 0 active.
            bindTexture(4, whitenLut->texture(), GL_LINEAR);
            bindTexture(3, whitenMask->target->texture(), GL_LINEAR);
            bindTexture(2, fixLut->texture(), GL_LINEAR);
            bindTexture(1, colorFixMask->target->texture(), GL_LINEAR);
            bindTexture(0, input->texture(), GL_LINEAR);
        });
    }
    // The second pass is limited to area itself, a texel inside firstArea, so every texel it reads
    // from the intermediate has been redrawn.
    ScissorScope limit(area, input->width(), input->height());
    if (first <= 1 && 1 < end) fullPass(output, colorShader_, [&] {
        bindTexture(4, hueSatCanvas->target->texture(), GL_LINEAR);
        bindTexture(3, colorCanvas->target->texture(), GL_LINEAR);
        bindTexture(2, saturationMask->target->texture(), GL_LINEAR);
        bindTexture(1, brightnessMask->target->texture(), GL_LINEAR);
        bindTexture(0, intermediate->texture(), GL_LINEAR);
    });
    // With nothing painted no later render redraws a part of the stage: the intermediate is
    // let go (the low band's size in texels), and the next render makes it again where it draws.
    if (end >= 2 && nothingPainted()) {
        delete intermediate;
        intermediate = nullptr;
    }
}

bool ColorModifier::nothingPainted() const
{
    // One painted mask or canvas is enough to keep the intermediate between renders.
    for (const DrawableMask* mask : {brightnessMask, saturationMask, colorFixMask, whitenMask})
        if (!mask->target->isUniform()) return false;
    for (const DrawableCanvas* canvas : {colorCanvas, hueSatCanvas})
        if (!canvas->target->isUniform()) return false;
    return true;
}
