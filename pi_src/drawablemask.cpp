/*
 * Keeps an edit mask in a render target and writes it in three ways: a uniform fill, square brush
 * dabs, and a full pass that mixes in another mask. Each dab first copies the rectangle it touches
 * into a full-size backbuffer. It then draws its shader over the target, reading that copy on unit
 * 0 and the photo on unit 1, so a pass never samples the target it writes. applyFullMask drops the
 * backbuffer and copies only its area into a temporary target instead. Every write bumps
 * generation, even one that ends up drawing nothing.
 */
#include "drawablemask.h"
#include "changedarea.h"

#include "blitter.h"
#include "fbo.h"
#include "piassert.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const kPlotShader = "assets/shaders/maskplotblitter.glsl";
const char* const kPlotColorShader = "assets/shaders/maskplotblitter_sm.glsl";
const char* const kEraseShader = "assets/shaders/maskplotblitter_erase.glsl";
const char* const kFullMaskShader = "assets/shaders/fullmaskblitter.glsl";


} // namespace

DrawableMask::DrawableMask(int w, int h, float plotRoot, float colorDifExp, float fillValue)
    : plotRoot(plotRoot), colorDifExp(colorDifExp)
{
    target = Platform::get()->createFbo(std::max(w, 1), std::max(h, 1));
    fill(fillValue);
}

DrawableMask::DrawableMask(int, int, Fbo* adopted, float plotRoot, float colorDifExp)
    : plotRoot(plotRoot), colorDifExp(colorDifExp), target(adopted)
{
    PI_ASSERT(adopted);
}

DrawableMask::~DrawableMask()
{
    delete target;
    delete backbuffer;
}

void DrawableMask::fill(float value)
{
    // One value everywhere: the target keeps a single texel until it is drawn into.
    ++generation;
    // The value is clamped to 0..1 and rounded to the nearest byte, which goes into all four
    // channels: 0.5 gives floor(127.5 + 0.5) = 128.
    const auto byte = static_cast<uint8_t>(std::floor(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f));
    target->makeUniform(byte, byte, byte, byte);
}

void DrawableMask::updateBackbuffer()
{
    // The backbuffer is made at the target's size on first need and kept until releaseBackbuffer;
    // nearest filtering copies the texels exactly.
    if (!backbuffer) backbuffer = Platform::get()->createFbo(target->width(), target->height());
    Blitter* copy = Platform::get()->defaultBlitter();
    backbuffer->saveBinding();
    backbuffer->bind(false);
    copy->begin(1, 1, Blitter::BlendOff);
    bindTexture(0, target->texture(), GL_NEAREST);
    copy->draw(Affine2D::identity());
    copy->end();
    backbuffer->restoreBinding();
}

void DrawableMask::releaseBackbuffer()
{
    if (!backbuffer) return;
    delete backbuffer;
    backbuffer = nullptr;
    // Its memory goes once the drawing that reads it is done; nothing here waits for that.
    glFlush();
}

void DrawableMask::copyToBackbuffer(int x0, int y0, int x1, int y1)
{
    // A texture copy of just the rectangle: its cost follows the brush, not the mask.
    GLint previousFramebuffer = 0;
    // The caller's framebuffer binding is saved and restored around the copy, but texture unit 0
    // is left holding the backbuffer.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backbuffer->texture());
    // Source and destination use the same offsets, so a backbuffer texel sits at the same
    // coordinates as its target texel.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

void DrawableMask::ensurePlotShader(PlotShader& shader, const char* path)
{
    // A shader that could not be fetched stays null and is fetched again on the next dab; uniform
    // locations are looked up only once it exists.
    if (shader.blitter) return;
    shader.blitter = Platform::get()->blitterCache().getBlitter(path);
    if (!shader.blitter) return;
    // The photo is sampled as "bg" on unit 1, matching the texture that dab binds there.
    shader.blitter->setSampler("bg", 1);
    shader.backbufferSize = shader.blitter->uniform("backbufferSize");
    shader.plotRoot = shader.blitter->uniform("plotRoot");
    shader.colorDifExp = shader.blitter->uniform("colorDifExp");
    shader.colorDifCont = shader.blitter->uniform("colorDifCont");
    shader.colorDifLight = shader.blitter->uniform("colorDifLight");
    shader.plotAdds = shader.blitter->uniform("plotAdds");
    shader.additionalMinMax = shader.blitter->uniform("additionalMinMax");
    shader.referencePoint = shader.blitter->uniform("referencePoint");
    shader.plotPower = shader.blitter->uniform("plotPower");
    shader.refColor = shader.blitter->uniform("refColor");
}

void DrawableMask::plot(Fbo* photo, float x, float y, float radius, float power, float pw, float ph)
{
    dab(DabPlot, photo, nullptr, x, y, radius, power, pw, ph);
}

void DrawableMask::plotColor(Fbo* photo, const float refColor[3], float x, float y, float radius, float power,
                             float pw, float ph)
{
    dab(DabPlotColor, photo, refColor, x, y, radius, power, pw, ph);
}

void DrawableMask::erase(Fbo* photo, float x, float y, float radius, float power, float pw, float ph)
{
    dab(DabErase, photo, nullptr, x, y, radius, power, pw, ph);
}

void DrawableMask::dab(DabKind kind, Fbo* photo, const float* refColor, float x, float y, float radius,
                       float power, float pw, float ph)
{
    ++generation;
    PlotShader& shader = kind == DabPlot ? plotShader_ : kind == DabPlotColor ? plotColorShader_ : eraseShader_;
    ensurePlotShader(shader, kind == DabPlot ? kPlotShader : kind == DabPlotColor ? kPlotColorShader : kEraseShader);
    // pw and ph are the photo's size in the units of x, y and radius; a size of zero or less would
    // divide by zero below.
    if (!shader.blitter || pw <= 0 || ph <= 0) return;

    const int W = target->width(), H = target->height();
    // The radius is scaled by the width ratio alone and used for both sides. For example, W = 512,
    // pw = 2048, radius 100 and x 1024 give side 25 and cx 256.
    const float side = radius * float(W) / pw;
    const float cx = x / pw * float(W), cy = y / ph * float(H);

    // Every texel whose centre the square can cover, with one texel to spare.
    const int x0 = std::max(0, int(std::floor(cx - side / 2)) - 1);
    // Continuing the example, x0 = floor(243.5) - 1 = 242 and x1 = ceil(268.5) + 1 = 270, so 28
    // columns are copied.
    const int y0 = std::max(0, int(std::floor(cy - side / 2)) - 1);
    const int x1 = std::min(W, int(std::ceil(cx + side / 2)) + 1);
    const int y1 = std::min(H, int(std::ceil(cy + side / 2)) + 1);
    // A dab wholly off the mask leaves an empty rectangle and draws nothing, though generation has
    // already been bumped.
    if (x0 >= x1 || y0 >= y1) return;

    if (!backbuffer) backbuffer = Platform::get()->createFbo(W, H);
    // Only the rectangle is refreshed, so the rest of the backbuffer may still hold content from
    // earlier dabs.
    copyToBackbuffer(x0, y0, x1, y1);

    target->saveBinding();
    target->bind(false);
    shader.blitter->begin(W, -H, Blitter::BlendOff);
    glUniform2f(shader.backbufferSize, float(W), float(H));
    // The erase shader gets only the backbuffer size, while both plot kinds also get the
    // colour-match settings and the dab power.
    if (kind != DabErase) {
        glUniform1f(shader.plotRoot, plotRoot);
        glUniform1f(shader.colorDifExp, colorDifExp);
        glUniform1f(shader.colorDifCont, colorDifCont);
        glUniform1f(shader.colorDifLight, colorDifLight);
        glUniform1f(shader.plotAdds, plotAdds ? 1.0f : 0.0f);
        glUniform2f(shader.additionalMinMax, additionalMinMax[0], additionalMinMax[1]);
        glUniform1f(shader.plotPower, power);
    }
    // The reference point is in 0..1 of the photo and is sent only to the plain plot shader.
    if (kind == DabPlot) glUniform2f(shader.referencePoint, x / pw, y / ph);
    if (kind == DabPlotColor) {
        // refColor is given in 0..255 and scaled by 1/256, so 255 arrives as about 0.996 rather
        // than 1.
        const float scale = 0.00390625f; // 1/256
        glUniform3f(shader.refColor, refColor[0] * scale, refColor[1] * scale, refColor[2] * scale);
    }
    // Without a photo, the shader reads the platform's black texture.
    bindTexture(1, photo ? photo->texture() : Platform::get()->blackTexture(), GL_LINEAR);
    bindTexture(0, backbuffer->texture(), GL_NEAREST);

    Affine2D placement;
    placement.setScale(side, side);
    // The square is placed in texels about the target's centre, with y counted opposite to cy: a
    // dab at (256, 100) on a 512 x 512 mask is moved by (0, 156).
    placement.setTranslation(cx - float(W) / 2, float(H) / 2 - cy);
    shader.blitter->draw(placement);
    shader.blitter->end();
    target->restoreBinding();
}

void DrawableMask::applyFullMask(Fbo* other, float power, const ChangedArea* area)
{
    ++generation;
    if (!fullMaskShader_) {
        fullMaskShader_ = Platform::get()->blitterCache().getBlitter(kFullMaskShader);
        if (fullMaskShader_) {
            copyPowerLocation_ = fullMaskShader_->uniform("copyPower");
            textAreaLocation_ = fullMaskShader_->uniform("textArea");
            fullMaskShader_->setSampler("text", 0);
            fullMaskShader_->setSampler("mask", 1);
        }
    }
    // This pass copies into its own temporary target, so the dab backbuffer is freed here and the
    // next dab makes a new one.
    releaseBackbuffer();
    if (fullMaskShader_ && other) {
        // Each texel reads the other mask's nearest texel: two texels of the coarser of the
        // two around the area hold every texel that can read something inside it.
        const int W = target->width(), H = target->height();
        const int coarserW = std::min(W, other->width());
        const int coarserH = std::min(H, other->height());
        // Two texels of the coarser grid cover any texel whose nearest read in the other mask
        // lands inside the area; with no area, ChangedArea::of(0, 0, 1, 1) is used.
        const ChangedArea reach = area ? area->grownByTexels(2.0f, coarserW, coarserH) : ChangedArea::of(0, 0, 1, 1);
        const ChangedArea::Texels texels = reach.texelsOf(W, H);
        // An empty rectangle draws nothing, but generation is already bumped and the flush below
        // is still issued.
        if (texels.width() > 0 && texels.height() > 0) {
            // The texels the pass draws are copied before it into a target of their own
            // size: the copy, and the memory it takes, follow the area, not the mask.
            const std::unique_ptr<Fbo> before(Platform::get()->createFbo(texels.width(), texels.height()));
            GLint previousFramebuffer = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, before->texture());
            // The rectangle at (x0, y0) in the target lands at the origin of before, which the
            // unique_ptr frees when this block ends.
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texels.x0, texels.y0, texels.width(), texels.height());
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));

            ScissorScope limit(&reach, W, H);
            target->saveBinding();
            target->bind(false);
            fullMaskShader_->begin(1, 1, Blitter::BlendOff);
            glUniform1f(copyPowerLocation_, power);
            // textArea places before within the mask in 0..1 units: with W = 1024, x0 = 256 and a
            // width of 128, it gets 0.25 and 0.125.
            glUniform4f(textAreaLocation_, float(texels.x0) / float(W), float(texels.y0) / float(H),
                        float(texels.width()) / float(W), float(texels.height()) / float(H));
            bindTexture(1, other->texture(), GL_NEAREST);
            // The saved texels are read as "text" on unit 0 and the other mask as "mask" on unit
            // 1, both with nearest filtering.
            bindTexture(0, before->texture(), GL_NEAREST);
            fullMaskShader_->draw(Affine2D::identity());
            fullMaskShader_->end();
            target->restoreBinding();
        }
    }
    // Issued, not waited for: the renderer draws it in order before anything that reads the mask.
    glFlush();
}
