/*
 * Keeps a per-axis displacement grid in a GPU render target and edits it with shader passes. reset
 * fills the target with the neutral texel and records its content version, so isNeutral can skip
 * GPU read-backs until something draws. moveTo, restore and shrinkGrow each fetch their shader
 * once through ensurePass. They then draw through drawPass, which reads from backupTarget and
 * writes into target. So backupTarget must hold a copy, made by backup, before any pass draws
 * anything. sample and movedTexels read texels back to the CPU, decoding them as decodeTexel does.
 */
#include "transformgrid.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"
#include "rgbaimage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Fills the whole of into with texture through the default blitter, then rebinds whatever
// framebuffer was bound before.
void copyTexture(Fbo* into, GLuint texture)
{
    Blitter* copy = Platform::get()->defaultBlitter();
    into->saveBinding();
    into->bind(false);
    copy->begin(1, 1, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    copy->draw(Affine2D::identity());
    copy->end();
    into->restoreBinding();
}

} // namespace

TransformGrid::TransformGrid(int width, int height)
{
    // A zero or negative size still yields a 1 x 1 target.
    target = Platform::get()->createFbo(std::max(width, 1), std::max(height, 1));
    reset();
}

// Leaves neutral_ false, so a grid read from a stream is never taken as neutral, whatever its
// texels hold.
TransformGrid::TransformGrid(TStream& stream, int maxSide) { target = Fbo::readFromStream(stream, true, maxSide); }

TransformGrid::~TransformGrid()
{
    delete target;
    delete backupTarget;
}

void TransformGrid::reset()
{
    // Every texel neutral: the target keeps a few texels until the grid is moved again.
    target->makeUniform(0x80, 0x80, 0x80, 0x80);
    // The version taken after filling lets isNeutral notice any later draw without reading pixels.
    neutral_ = true;
    neutralVersion_ = target->contentVersion();
}

bool TransformGrid::isNeutral() const
{
    // The target's content version changes on any draw, which ends neutrality even though neutral_
    // stays true.
    return neutral_ && target && target->contentVersion() == neutralVersion_;
}

bool TransformGrid::movedTexels(int& x0, int& y0, int& x1, int& y1)
{
    // Returns an empty rectangle (x0 = w, x1 = -1) when nothing moved, and the full grid when a
    // uniform colour is not neutral.
    const int w = target->width(), h = target->height();
    if (const uint8_t* colour = target->uniformColour()) {
        // One texel everywhere (a grid reset, or read from a session as one colour): no read-back.
        const bool moved = colour[0] != 0x80 || colour[1] != 0x80 || colour[2] != 0x80 || colour[3] != 0x80;
        x0 = moved ? 0 : w, y0 = moved ? 0 : h, x1 = moved ? w - 1 : -1, y1 = moved ? h - 1 : -1;
        return moved;
    }
    // The neutral texel has four equal bytes, so comparing whole words with 0x80808080 works in
    // either byte order.
    std::vector<uint32_t> texels(size_t(w) * size_t(h));
    target->readRowsFromGPU(0, h, reinterpret_cast<uint8_t*>(texels.data()));
    x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (texels[size_t(y) * size_t(w) + size_t(x)] == 0x80808080u) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // x1 stays -1 only when no texel differed.
    return x1 >= 0;
}

void TransformGrid::sample(int gx, int gy, float& dx, float& dy)
{
    if (isNeutral()) {
        // Every texel decodes to no displacement: nothing to read back (a read-back waits
        // for all the drawing queued before it, as each brush dab would).
        dx = dy = 0.0f;
        return;
    }
    // The composite's decoding (lib/grid.glsl): texel centres at half grid pixels, each
    // texel decoded around the neutral 0x8080, then interpolated between the four nearest.
    const int W = target->width(), H = target->height();
    // Example: gx = 384 gives px = 1.0, so fx0 = 1 and fx = 0, and texel 1 alone decides. gx = 0
    // gives px = -0.5, and both clamped columns are 0, so the edge texel's value holds up to the
    // border.
    const float px = float(gx) / 256.0f - 0.5f, py = float(gy) / 256.0f - 0.5f;
    const float fx0 = std::floor(px), fy0 = std::floor(py);
    const float fx = px - fx0, fy = py - fy0;
    const int x0 = std::clamp(int(fx0), 0, W - 1), x1 = std::clamp(int(fx0) + 1, 0, W - 1);
    const int y0 = std::clamp(int(fy0), 0, H - 1), y1 = std::clamp(int(fy0) + 1, 0, H - 1);
    // Only the 2 x 2 block (or smaller, at the clamped edges) is locked and read.
    target->lockRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, true);
    float d[2][2][2];
    {
        RgbaImage view = target->referWithImage();
        const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) decodeTexel(view.at(xs[i], ys[j]), d[j][i][0], d[j][i][1]);
    }
    target->unlock();
    float out[2];
    for (int k = 0; k < 2; ++k) {
        // Bilinear blend: along x in each row first, then between the two rows along y.
        const float top = d[0][0][k] + (d[0][1][k] - d[0][0][k]) * fx;
        const float bottom = d[1][0][k] + (d[1][1][k] - d[1][0][k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
    dx = out[0];
    dy = out[1];
}

// Example: b2 = 0x81 and b3 = 0x80 give n = 0x8180, and (0x8180 - 0x8080) / 131070 = 256 / 131070,
// about 0.00195 of the photo's width.
void TransformGrid::decodeTexel(uint32_t texel, float& dx, float& dy)
{
    const unsigned b0 = texel & 255, b1 = (texel >> 8) & 255, b2 = (texel >> 16) & 255, b3 = texel >> 24;
    dx = float(int(b2 * 256 + b3) - 0x8080) / 131070.0f;
    dy = float(int(b0 * 256 + b1) - 0x8080) / 131070.0f;
}

void TransformGrid::backup()
{
    // The backup is made once at the target's size and then reused, each call overwriting it in
    // full.
    if (!backupTarget) backupTarget = Platform::get()->createFbo(target->width(), target->height());
    copyTexture(backupTarget, target->texture());
}

void TransformGrid::releaseBackup()
{
    delete backupTarget;
    backupTarget = nullptr;
    // Its memory goes once the drawing that reads it is done; nothing here waits for that.
    glFlush();
}

void TransformGrid::ensurePass(Pass& pass, const char* path, const char* lastUniform)
{
    // The shader is looked up only once per pass. A failed lookup leaves blitter null, so the next
    // call tries again.
    if (pass.blitter) return;
    pass.blitter = Platform::get()->blitterCache().getBlitter(path);
    if (!pass.blitter) return;
    pass.backbufferSize = pass.blitter->uniform("backbufferSize");
    pass.referencePoint = pass.blitter->uniform("referencePoint");
    pass.plotRoot = pass.blitter->uniform("plotRoot");
    pass.last = pass.blitter->uniform(lastUniform);
}

void TransformGrid::drawPass(Pass& pass, float x, float y, float radius, float pw, float ph)
{
    // Draws nothing without a backup, since every pass samples the grid as it was before the
    // stroke.
    if (!pass.blitter || !backupTarget) return;
    const float W = float(target->width()), H = float(target->height());
    target->saveBinding();
    target->bind(false);
    pass.blitter->begin(target->width(), -target->height(), Blitter::BlendOff);
    glUniform2f(pass.backbufferSize, W, H);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backupTarget->texture());
    // Nearest filtering keeps each encoded texel whole; blending two of them would mix the high
    // and low bytes of a value.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Affine2D placement;
    // Converts the radius from photo units to grid pixels. Example: pw = 800 and W = 100 turn
    // radius 80 into 10 texels.
    const float side = radius * W / pw;
    placement.setScale(side, side);
    // Places the square's centre relative to the target's centre, with y flipped. Example: x =
    // 400, pw = 800, W = 100 gives 50 - 50 = 0.
    placement.setTranslation(x / pw * W - W / 2, H / 2 - y / ph * H);
    glUniform2f(pass.referencePoint, x / pw, y / ph);
    pass.blitter->draw(placement);
    pass.blitter->end();
    target->restoreBinding();
}

void TransformGrid::moveTo(bool refreshBackup, float x, float y, float radius, float plotRoot, float moveX,
                           float moveY, float pw, float ph)
{
    // backup runs even when the shader is missing, so the backup is still refreshed whenever the
    // caller asks for it.
    ensurePass(movePass_, "assets/shaders/transform_moveto.glsl", "moveTo");
    if (refreshBackup) backup();
    if (!movePass_.blitter) return;
    movePass_.blitter->use();
    glUniform1f(movePass_.plotRoot, plotRoot);
    // The move is negated and given as a fraction of the photo's size.
    glUniform2f(movePass_.last, -moveX / pw, -moveY / ph);
    drawPass(movePass_, x, y, radius, pw, ph);
}

void TransformGrid::restore(float x, float y, float radius, float power, float pw, float ph)
{
    ensurePass(restorePass_, "assets/shaders/transform_restore.glsl", "plotPower");
    // Always backs up first, so each restore dab reads the grid as the previous dab left it.
    backup();
    if (!restorePass_.blitter) return;
    restorePass_.blitter->use();
    glUniform1f(restorePass_.plotRoot, 2.0f);
    glUniform1f(restorePass_.last, power);
    drawPass(restorePass_, x, y, radius, pw, ph);
}

void TransformGrid::shrinkGrow(float x, float y, float radius, float power, float pw, float ph)
{
    // Makes no backup, so it reads whatever backupTarget last held.
    ensurePass(shrinkGrowPass_, "assets/shaders/transform_shrinkgrow.glsl", "plotPower");
    if (!shrinkGrowPass_.blitter) return;
    shrinkGrowPass_.blitter->use();
    glUniform1f(shrinkGrowPass_.plotRoot, 0.5f);
    glUniform1f(shrinkGrowPass_.last, power);
    drawPass(shrinkGrowPass_, x, y, radius, pw, ph);
}
