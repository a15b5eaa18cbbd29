/*
 * Base of the edit tools: it loads the mask overlay shaders, maps control-mode names to indexes,
 * eases the brush ring in and out, and draws mask overlays and the ring. Each frame the engine
 * calls update, which runs the tool's onUpdate and then steps ringFade. It then calls draw, which
 * runs onDraw and draws the ring over it while ringFade is above zero. The four mask shaders
 * differ in whether they read the reshape grid per pixel and whether they draw over a picture of
 * the view; drawMaskOverlay picks one on each call.
 */
#include "iedittool.h"

#include "blitter.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "lutblender.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "transformgrid.h"

#include <algorithm>
#include <cstring>

IEditTool::IEditTool(MirovaSystem* engine_) : pipe(engine_->pipe()), engine(engine_)
{
    warpedMask_ = loadMaskShader("assets/shaders/maskrender.glsl");
    unwarpedMask_ = loadMaskShader("assets/shaders/maskrender_unwarped.glsl");
    warpedOver_ = loadMaskShader("assets/shaders/maskrender_over.glsl");
    unwarpedOver_ = loadMaskShader("assets/shaders/maskrender_over.glsl", "#define UNWARPED\n");
    // drawMaskOverlay draws nothing while this warped overlay blitter is null, even when the other
    // variants loaded.
    maskRenderBlitter = warpedMask_.blitter;
}

IEditTool::MaskShader IEditTool::loadMaskShader(const char* path, const char* prelude)
{
    MaskShader shader;
    shader.blitter = Platform::get()->blitterCache().getBlitter(path, prelude);
    // A shader that failed to load keeps a null blitter and uniform locations of -1;
    // drawMaskOverlay checks the blitter before choosing a variant.
    if (shader.blitter) {
        shader.blitter->setSampler("tmap", 1);
        shader.blitter->setSampler("under", 2);
        shader.offsetMul = shader.blitter->uniform("offsetMul");
        shader.color = shader.blitter->uniform("color");
        shader.tmapSize = shader.blitter->uniform("tmapSize");
        shader.viewport = shader.blitter->uniform("viewport");
    }
    return shader;
}

void IEditTool::onTap(float, float, float) {}

void IEditTool::onStrokeEnd() {}

bool IEditTool::followPointer(float, float) { return false; }

void IEditTool::setPower(float p) { power = p; }

void IEditTool::setControlModeIndex(int32_t) {}

bool IEditTool::setControlMode(const char* name)
{
    // "none" selects index -1 without searching; any other name not among the tool's modes returns
    // false and leaves the mode unchanged.
    int32_t index = -1;
    if (std::strcmp(name, "none") != 0) {
        const int32_t count = getControlModeCount(nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const char* candidate = getControlModeName(nullptr, i);
            if (candidate && std::strcmp(candidate, name) == 0) {
                index = i;
                break;
            }
        }
        if (index < 0) return false;
    }
    setControlModeIndex(index);
    return true;
}

bool IEditTool::update(float dt)
{
    const bool redraw = onUpdate(dt);
    const float old = ringFade;
    // The fade moves toward 1.1 while shown and toward -0.1 while hidden, past both ends, so the
    // clamps below land it exactly on 1 or 0 in a few frames instead of approaching forever; from
    // 0 at dt 1/60 it rises by 0.22.
    float f = ringShown ? old + (1.1f - old) * dt * 12.0f : old + (-0.1f - old) * dt * 8.0f;
    f = std::min(f, 1.0f);
    if (f <= 0) f = 0;
    ringFade = f;
    // The outline is drawn again while it fades; once it rests (shown whole or gone) it
    // looks the same in every frame.
    return redraw || f != old;
}

void IEditTool::draw()
{
    onDraw();
    if (ringFade > 0) drawBrushRing(0xffffff, ringPosition[0], ringPosition[1], ringFade);
}

void IEditTool::drawBrushRing(uint32_t rgb, float x, float y, float f)
{
    float px, py;
    engine->imageToView(x, y, px, py);
    const float r = 2 * engine->outlineViewRadius();   // the ring lies at half this
    // The ring's alpha is the square of the fade, so the ring stays faint until late: a fade of
    // 0.5 gives alpha 63.
    const float q = f * f;
    const uint32_t color = (rgb & 0xffffffu) | (uint32_t(int(q * 255)) << 24);
    Platform::get()->helperBlitters()->drawCircle(color, engine->viewWidth(), engine->viewHeight(), px, py,
                                                  (f + 0.5f - q / 2) * r, q, r / 2 + 1 - q * r / 2,
                                                  4 - 3 * q * f);
}

bool IEditTool::drawMaskOverlay(Fbo* mask, float offset, float multiplier, float alpha, const Fbo* under)
{
    if (!mask || alpha <= 0 || !maskRenderBlitter) return false;
    const bool neutral = pipe->grid->isNeutral();
    const MaskShader& overlay = neutral && unwarpedMask_.blitter ? unwarpedMask_ : warpedMask_;
    const MaskShader& over = neutral && unwarpedOver_.blitter ? unwarpedOver_ : warpedOver_;
    // Over a picture the pass needs an over shader; when neither over variant loaded, nothing is
    // drawn and the caller shows the picture itself.
    if (under && !over.blitter) return false;
    const MaskShader& shader = under ? over : overlay;
    shader.blitter->begin(engine->viewWidth(), -engine->viewHeight(), under ? Blitter::BlendOff : Blitter::BlendAlpha);
    if (under) {
        GLint viewport[4] = {0, 0, 1, 1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The shader gets the viewport's origin and reciprocal size, with the size kept at least 1
        // so an empty viewport does not divide by zero.
        glUniform4f(shader.viewport, float(viewport[0]), float(viewport[1]), 1.0f / float(std::max(viewport[2], 1)),
                    1.0f / float(std::max(viewport[3], 1)));
        bindTexture(2, under->texture(), GL_NEAREST);
    }
    const Fbo* grid = pipe->grid->target;
    // The grid is read at its texel centres (lib/grid.glsl).
    bindTexture(1, grid->texture(), GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mask->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glUniform2f(shader.tmapSize, float(grid->width()), float(grid->height()));
    glUniform2f(shader.offsetMul, offset, multiplier);
    glUniform4f(shader.color, overlayColor[0], overlayColor[1], overlayColor[2], overlayColor[3] * alpha);
    shader.blitter->draw(engine->viewTransform());
    shader.blitter->end();
    // Blending is left off after either pass, opaque or alpha.
    glDisable(GL_BLEND);
    return true;
}

void IEditTool::drawComposite(Fbo* composite)
{
    engine->drawComposite(composite);
}
