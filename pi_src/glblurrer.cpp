/*
 * Blurs a source texture into a pyramid of levels, each about 3/5 the size of the one before,
 * using separable two-pass shaders. Each level owns an intermediate target for the horizontal pass
 * and a result target for the vertical pass. Level 0 reads the source, and each higher level reads
 * the result of the level below. Pass p belongs to level p / 2, even passes horizontal and odd
 * vertical, so callers can run the whole chain or one pass at a time, optionally limited to a
 * ChangedArea that grows by each pass's reach. Targets are made all at once or one per
 * makeNextTarget call.
 */
#include "glblurrer.h"
#include "AppLog.h"

#include "blitter.h"
#include "changedarea.h"
#include "fbo.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

namespace {

Fbo* makeLevelTarget(int w, int h)
{
    // The new texture is bound on unit 0 with GL_LINEAR filtering.
    Fbo* target = Platform::get()->createFbo(w, h);
    bindTexture(0, target->texture(), GL_LINEAR, true);
    return target;
}

// One pass of shader into target (cleared first), reading texture on unit 0; with area
// (what changed in the texture), only what the pass's taps reach from it is redrawn, and
// area grows to that.
void blurPass(Fbo* target, Blitter* shader, GLint blurVec, float sx, float sy, GLuint texture,
              ChangedArea* area = nullptr)
{
    // area grows before the scissor is set, so the scissor covers everything this pass's taps
    // reach. limit stays alive until the function returns.
    if (area) *area = area->grownByBlurPass(sx, sy, target->width(), target->height());
    ScissorScope limit(area, target->width(), target->height());
    // The caller's framebuffer and viewport are saved before bind(true) clears the target, and
    // restored after the draw.
    target->saveBinding();
    target->bind(true);
    shader->begin(1, 1, Blitter::BlendOff);
    glUniform2f(blurVec, sx, sy);
    bindTexture(0, texture, GL_LINEAR, true);
    shader->draw(Affine2D::identity());
    shader->end();
    target->restoreBinding();
}

} // namespace

GLBlurrer::GLBlurrer(int w, int h, int n, float r) : GLBlurrer(w, h, n, r, TargetsLater())
{
    // Repeats until makeNextTarget reports nothing left, so this constructor returns with every
    // target made; the TargetsLater constructor leaves that to the caller.
    while (!makeNextTarget()) {
    }
}

GLBlurrer::GLBlurrer(int w, int h, int n, float r, TargetsLater)
    : radius(r), width(w), height(h), levelCount(std::max(n, 0))
{
    levels = new BlurLevel[static_cast<size_t>(levelCount)];
    for (int i = 0; i < levelCount; ++i) {
        // Sizes shrink by 3/5 with integer division and never drop below 1: 1000 x 600 gives
        // 1000x600, 600x360, 360x216 and so on. A negative n gives no levels.
        w = std::max(w, 1);
        h = std::max(h, 1);
        BlurLevel& level = levels[i];
        level.index = i;
        level.width = w;
        level.height = h;
        h = h * 3 / 5;
        w = w * 3 / 5;
    }
}

bool GLBlurrer::makeNextTarget()
{
    // Makes at most one target per call, in this order: level 0 intermediate, level 0 result,
    // level 1 intermediate, and so on. It returns false after each and true once none is left.
    // resultMade keeps a result taken by takeResult from being made again.
    for (int i = 0; i < levelCount; ++i) {
        BlurLevel& level = levels[i];
        if (!level.intermediate) {
            LOG_DEBUG(Engine, "Creating blurmap[%d]: %d,%d\n", i, level.width, level.height);
            level.intermediate = makeLevelTarget(level.width, level.height);
            return false;
        }
        if (!level.result && !level.resultMade) {
            level.result = makeLevelTarget(level.width, level.height);
            level.resultMade = true;
            return false;
        }
    }
    return true;
}

GLBlurrer::~GLBlurrer()
{
    // Results handed out by takeResult are null here and belong to whoever took them.
    for (int i = 0; i < levelCount; ++i) {
        delete levels[i].intermediate;
        delete levels[i].result;
    }
    delete[] levels;
}

void GLBlurrer::prepareSource(GLuint source) { bindTexture(0, source, GL_LINEAR, true); }

Blitter* GLBlurrer::fetchShader(const char* path, GLint* blurVecLocation)
{
    // With no shader, *blurVecLocation is left untouched; callers test the shader before using the
    // location.
    Blitter* shader = Platform::get()->blitterCache().getBlitter(path);
    if (shader) {
        shader->setSampler("SamplerRGB", 0);
        *blurVecLocation = shader->uniform("blurVec");
    }
    return shader;
}

void GLBlurrer::levelPass(BlurLevel& level, GLuint source, int sw, int sh, float step, ChangedArea* area)
{
    levelHalfPass(level, source, sw, sh, step, false, area);
    levelHalfPass(level, source, sw, sh, step, true, area);
}

void GLBlurrer::levelHalfPass(BlurLevel& level, GLuint source, int sw, int sh, float step, bool vertical,
                              ChangedArea* area)
{
    // A result exists only after its intermediate in makeNextTarget's order, so checking the
    // result covers both. A result taken away skips the level.
    if (!blurShader || !level.result) return;
    glActiveTexture(GL_TEXTURE0);
    if (!vertical)
        blurPass(level.intermediate, blurShader, blurVecLocation, step, 0.0f, source, area);
    else
        blurPass(level.result, blurShader, blurVecLocation, 0.0f, step * float(sw) / float(std::max(sh, 1)),
                 level.intermediate->texture(), area);
}

void GLBlurrer::upperLevelPass(int pass, ChangedArea* area)
{
    // Level i reads level i - 1's result, at that level's size. Passes 0 and 1 belong to level 0
    // and return here, as do passes beyond the last level.
    const int i = pass / 2;
    if (i < 1 || i >= levelCount) return;
    const BlurLevel& below = levels[i - 1];
    if (!below.result) return;
    levelHalfPass(levels[i], below.result->texture(), below.width, below.height, levelStep(i), pass % 2 == 1, area);
}

void GLBlurrer::blurUpperLevels(int from, ChangedArea* area)
{
    // from is a level index: from 1 starts at pass 2.
    for (int pass = 2 * from; pass < passCount(); ++pass) upperLevelPass(pass, area);
}

void GLBlurrer::blur(GLuint source, int w, int h, bool alpha)
{
    // The shader is fetched once, so alpha chooses only on that first call; later calls reuse
    // whichever shader was fetched.
    if (!blurShader)
        blurShader = fetchShader(alpha ? "assets/shaders/dblur_alpha.glsl" : "assets/shaders/dblur.glsl",
                                 &blurVecLocation);
    if (!blurShader || levelCount == 0) return;
    glDisable(GL_BLEND);
    prepareSource(source);
    levelPass(levels[0], source, w, h, radius);
    blurUpperLevels(1);
}

void GLBlurrer::blurWithAlpha(GLuint source, int w, int h, GLuint alpha, ChangedArea* area)
{
    for (int pass = 0; pass < passCount(); ++pass) blurWithAlphaPass(source, w, h, alpha, pass, area);
}

void GLBlurrer::blurWithAlphaPass(GLuint source, int w, int h, GLuint alpha, int pass, ChangedArea* area)
{
    if (!blurShader) blurShader = fetchShader("assets/shaders/dblur_alpha.glsl", &blurVecLocation);
    if (!alphaShader) {
        alphaShader = fetchShader("assets/shaders/dblur_sepalpha.glsl", &alphaBlurVecLocation);
        if (alphaShader) alphaShader->setSampler("AlphaRGB", 1);
    }
    if (!blurShader || !alphaShader || levelCount == 0 || !levels[0].result) return;
    glDisable(GL_BLEND);
    BlurLevel& level = levels[0];
    // Pass 0 is horizontal and uses the separate-alpha shader, reading source on unit 0 and the
    // alpha texture on unit 1. Pass 1 is the ordinary vertical pass, and later passes are the
    // upper levels.
    if (pass == 0) {
        if (area) *area = area->grownByBlurPass(radius, 0.0f, level.width, level.height);
        ScissorScope limit(area, level.width, level.height);
        level.intermediate->saveBinding();
        level.intermediate->bind(true);
        alphaShader->begin(1, 1, Blitter::BlendOff);
        glUniform2f(alphaBlurVecLocation, radius, 0.0f);
        bindTexture(1, alpha, GL_LINEAR, true);
        bindTexture(0, source, GL_LINEAR, true);
        alphaShader->draw(Affine2D::identity());
        alphaShader->end();
        level.intermediate->restoreBinding();
    } else if (pass == 1) {
        blurPass(level.result, blurShader, blurVecLocation, 0.0f, radius * float(w) / float(std::max(h, 1)),
                 level.intermediate->texture(), area);
    } else {
        upperLevelPass(pass, area);
    }
}

void GLBlurrer::blurPassRows(GLuint source, int w, int h, int pass, const ChangedArea& rows)
{
    if (!blurShader) blurShader = fetchShader("assets/shaders/dblur.glsl", &blurVecLocation);
    if (!blurShader || pass < 0 || pass >= passCount()) return;
    glDisable(GL_BLEND);
    // The limit grows by the pass's reach: rows at a band's edge are drawn again, to the same
    // bytes, since the pass before is whole.
    ChangedArea limit = rows;
    if (pass >= 2) {
        upperLevelPass(pass, &limit);
        return;
    }
    // Only pass 0 binds the source, since pass 1 reads level 0's intermediate instead.
    if (pass == 0) prepareSource(source);
    levelHalfPass(levels[0], source, w, h, radius, pass == 1, &limit);
}

Fbo* GLBlurrer::takeResult(int level)
{
    // The caller takes ownership. The slot becomes null, so later passes on that level do nothing
    // and makeNextTarget does not remake it.
    if (level < 0 || level >= levelCount) return nullptr;
    Fbo* taken = levels[level].result;
    levels[level].result = nullptr;
    return taken;
}

Fbo* GLBlurrer::result(int level) const
{
    if (level < 0 || level >= levelCount) return nullptr;
    return levels[level].result;
}
