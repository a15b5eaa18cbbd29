#include "screenpyramid.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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
    return kept_ && k >= 1 && k == keptLevel_ ? kept_.get() : nullptr;
}

void ScreenPyramid::clear()
{
    kept_.reset();
    keptLevel_ = 0;
}

void ScreenPyramid::update(GLuint source, int w, int h, GLuint residual, GLuint fineBand, int level,
                           const ChangedArea* changed)
{
    level = std::min(level, MaxLevel);
    if (level < 1 || !halve_ || !halveWithResidual_) return;
    // Each level's size, the picture's first; a level of 1 x 1 is the last.
    std::vector<std::pair<int, int>> sizes{{w, h}};
    for (int k = 1; k <= level; ++k) {
        sizes.emplace_back((sizes.back().first + 1) / 2, (sizes.back().second + 1) / 2);
        if (sizes.back() == std::make_pair(1, 1)) level = k;
    }
    const auto fits = [&](int k) {
        return kept_ && keptLevel_ == k && kept_->width() == sizes[size_t(k)].first &&
               kept_->height() == sizes[size_t(k)].second;
    };
    const auto levelAbove = [&](int k, GLuint texture) { return k == 1 ? source : texture; };

    if (changed && fits(level)) {
        if (changed->empty()) return;
        // The kept level's texels the change reaches (its edge texels read on both sides),
        // whole texels as a scissor takes them; then what each level above must hold for
        // them: the 2 x 2 texels under each, cut at the level's edge.
        const int lw = sizes[size_t(level)].first, lh = sizes[size_t(level)].second;
        const ChangedArea grown = changed->grownByTexels(1.0f, lw, lh);
        Texels reach{std::clamp(int(std::floor(grown.x0 * float(lw))), 0, lw),
                     std::clamp(int(std::floor(grown.y0 * float(lh))), 0, lh), 0, 0};
        reach.x1 = std::clamp(int(std::ceil(grown.x1 * float(lw))), reach.x0, lw);
        reach.y1 = std::clamp(int(std::ceil(grown.y1 * float(lh))), reach.y0, lh);
        if (reach.width() == 0 || reach.height() == 0) return;
        std::vector<Texels> held(size_t(level) + 1, reach);
        for (int k = level - 1; k >= 1; --k) {
            const Texels& below = held[size_t(k + 1)];
            held[size_t(k)] = {2 * below.x0, 2 * below.y0, std::min(2 * below.x1, sizes[size_t(k)].first),
                               std::min(2 * below.y1, sizes[size_t(k)].second)};
        }
        std::unique_ptr<Fbo> above;
        Texels aboveHeld{0, 0, w, h};
        for (int k = 1; k < level; ++k) {
            const Texels& part = held[size_t(k)];
            std::unique_ptr<Fbo> next(Platform::get()->createFbo(part.width(), part.height()));
            drawLevel(next.get(), part, false, levelAbove(k, above ? above->texture() : 0), sizes[size_t(k - 1)].first,
                      sizes[size_t(k - 1)].second, aboveHeld.x0, aboveHeld.y0, aboveHeld.width(), aboveHeld.height(),
                      k == 1 ? residual : 0, k == 1 ? fineBand : 0);
            above = std::move(next);
            aboveHeld = part;
        }
        drawLevel(kept_.get(), reach, true, levelAbove(level, above ? above->texture() : 0),
                  sizes[size_t(level - 1)].first, sizes[size_t(level - 1)].second, aboveHeld.x0, aboveHeld.y0,
                  aboveHeld.width(), aboveHeld.height(), level == 1 ? residual : 0, level == 1 ? fineBand : 0);
        return;
    }

    // Made whole: from the kept level when it lies above and is brought up to date by what
    // changed, else from the picture. Each level lives until the next is drawn from it.
    std::unique_ptr<Fbo> above;
    int from = 0;
    if (changed && keptLevel_ >= 1 && keptLevel_ < level && fits(keptLevel_)) {
        update(source, w, h, residual, fineBand, keptLevel_, changed);
        above = std::move(kept_);
        from = keptLevel_;
    }
    clear();
    for (int k = from + 1; k <= level; ++k) {
        const int lw = sizes[size_t(k)].first, lh = sizes[size_t(k)].second;
        std::unique_ptr<Fbo> next(Platform::get()->createFbo(lw, lh));
        const int aw = sizes[size_t(k - 1)].first, ah = sizes[size_t(k - 1)].second;
        drawLevel(next.get(), Texels{0, 0, lw, lh}, false, levelAbove(k, above ? above->texture() : 0), aw, ah, 0, 0,
                  aw, ah, k == 1 ? residual : 0, k == 1 ? fineBand : 0);
        above = std::move(next);
    }
    kept_ = std::move(above);
    keptLevel_ = level;
}

void ScreenPyramid::drawLevel(Fbo* target, const Texels& into, bool scissored, GLuint source, int sourceW,
                              int sourceH, int sourceX, int sourceY, int textureW, int textureH, GLuint residual,
                              GLuint fineBand)
{
    target->saveBinding();
    target->bind(false);
    if (scissored) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(into.x0, into.y0, into.width(), into.height());
    }
    // A scissored target is the whole level; any other holds `into` from its texel (0, 0).
    const float originX = scissored ? 0.0f : float(into.x0), originY = scissored ? 0.0f : float(into.y0);
    Blitter* program = residual && fineBand ? halveWithResidual_ : halve_;
    program->begin(1, 1, Blitter::BlendOff);
    if (residual && fineBand) {
        bindTexture(2, fineBand, GL_LINEAR);
        bindTexture(1, residual, GL_LINEAR);
    }
    bindTexture(0, source, GL_LINEAR);   // taps fall on texel centres
    glUniform2f(program->uniform("sourceSize"), float(sourceW), float(sourceH));
    glUniform2f(program->uniform("sourceOrigin"), float(sourceX), float(sourceY));
    glUniform2f(program->uniform("textureSize"), float(textureW), float(textureH));
    glUniform2f(program->uniform("targetSize"), float(target->width()), float(target->height()));
    glUniform2f(program->uniform("targetOrigin"), originX, originY);
    program->draw(Affine2D::identity());
    program->end();
    if (scissored) glDisable(GL_SCISSOR_TEST);
    target->restoreBinding();
}
