#include "screenpyramid.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int MaxLevel = 12;
}

ScreenPyramid::ScreenPyramid()
{
    BlitterCache& cache = Platform::get()->blitterCache();
    halve_ = cache.getBlitter("assets/shaders/halve.glsl");
    halveWithResidual_ = cache.getBlitter("assets/shaders/halve.glsl", "#define RESIDUAL\n");
    for (Blitter* b : {halve_, halveWithResidual_}) {
        if (!b) continue;
        b->setSampler("text", 0);
        b->setSampler("residualText", 1);
        b->setSampler("fineBand", 2);
    }
}

ScreenPyramid::~ScreenPyramid() = default;

int ScreenPyramid::levelFor(float scale)
{
    if (!(scale > 0.0f) || scale >= 0.5f) return 0;
    // A scale a rounding error above 1/2^k still takes level k, whose texels then meet the
    // screen's pixels one for one.
    const int level = int(std::floor(std::log2(1.0f / scale) + 1e-3f));
    return std::clamp(level, 0, MaxLevel);
}

Fbo* ScreenPyramid::level(int k) const
{
    if (k < 1 || k > int(levels_.size())) return nullptr;
    return levels_[size_t(k - 1)].get();
}

void ScreenPyramid::clear() { levels_.clear(); }

void ScreenPyramid::update(GLuint source, int w, int h, GLuint residual, GLuint fineBand, int level,
                           const ChangedArea* changed)
{
    level = std::min(level, MaxLevel);
    if (level < 1 || !halve_ || !halveWithResidual_) return;
    if (changed && changed->empty() && int(levels_.size()) >= level) return;
    int sourceW = w, sourceH = h;
    for (int k = 1; k <= level; ++k) {
        const int lw = (sourceW + 1) / 2, lh = (sourceH + 1) / 2;
        const size_t index = size_t(k - 1);
        const bool fresh = index >= levels_.size() || levels_[index]->width() != lw || levels_[index]->height() != lh;
        if (fresh) {
            levels_.resize(index);   // every level below a remade one is remade too
            levels_.emplace_back(Platform::get()->createFbo(lw, lh));
        }
        const GLuint from = k == 1 ? source : levels_[index - 1]->texture();
        const bool first = k == 1;
        drawLevel(int(index), from, sourceW, sourceH, first ? residual : 0, first ? fineBand : 0,
                  fresh ? nullptr : changed);
        sourceW = lw;
        sourceH = lh;
        if (lw == 1 && lh == 1) break;
    }
}

void ScreenPyramid::drawLevel(int index, GLuint source, int sourceW, int sourceH, GLuint residual, GLuint fineBand,
                              const ChangedArea* area)
{
    Fbo* target = levels_[size_t(index)].get();
    // An area's edge texels read source texels on both sides of it.
    const ChangedArea grown = area ? area->grownByTexels(1.0f, target->width(), target->height()) : ChangedArea();
    ScissorScope limit(area ? &grown : nullptr, target->width(), target->height());
    target->saveBinding();
    target->bind(false);
    Blitter* program = residual && fineBand ? halveWithResidual_ : halve_;
    program->begin(1, 1, Blitter::BlendOff);
    if (residual && fineBand) {
        bindTexture(2, fineBand, GL_LINEAR);
        bindTexture(1, residual, GL_LINEAR);
    }
    bindTexture(0, source, GL_LINEAR);   // taps fall on texel centres
    glUniform2f(program->uniform("sourceSize"), float(sourceW), float(sourceH));
    glUniform2f(program->uniform("targetSize"), float(target->width()), float(target->height()));
    program->draw(Affine2D::identity());
    program->end();
    target->restoreBinding();
}
