#pragma once
// Half-size copies of a photo-size picture for the screen. A view that shows the photo at
// less than half its size samples the level nearest above its scale instead of the picture
// itself, so that each screen pixel averages the photo pixels under it rather than picking
// one of them (fine text and stripes would come out jagged). Levels are made when a view
// first needs them and afterwards redrawn only where the picture changed.
//
// Level k is ceil(w / 2^k) x ceil(h / 2^k); each texel is the average of the 2 x 2 texels of
// the level above (edge texels of an odd size repeat). With a residual, level 1 also adds the
// residual the finished photo adds to the composite (lib/residual.glsl), so the levels hold
// what the screen would show at full size before the look, and the residual is not sampled
// again on the way to the screen.

#include "changedarea.h"
#include "platform/gl.h"

#include <memory>
#include <vector>

class Blitter;
class Fbo;

class ScreenPyramid {
public:
    ScreenPyramid();
    ~ScreenPyramid();
    ScreenPyramid(const ScreenPyramid&) = delete;
    ScreenPyramid& operator=(const ScreenPyramid&) = delete;

    // The level a view showing the photo at scale (view pixels per photo pixel) samples: the
    // smallest level not smaller than the view, 0 (the picture itself) from 1/2 up.
    static int levelFor(float scale);

    // Brings levels 1..level of the w x h picture source up to date: levels already made are
    // redrawn inside changed (texture coordinates; null: everywhere), new ones whole. With
    // residual and fineBand (non-zero) level 1 adds the residual. Leaves the framebuffer
    // binding as it was.
    void update(GLuint source, int w, int h, GLuint residual, GLuint fineBand, int level,
                const ChangedArea* changed);
    // Level 1.. (null when not made).
    Fbo* level(int k) const;
    int levels() const { return int(levels_.size()); }
    // Drops every level (the picture was replaced).
    void clear();

private:
    void drawLevel(int index, GLuint source, int sourceW, int sourceH, GLuint residual, GLuint fineBand,
                   const ChangedArea* area);

    std::vector<std::unique_ptr<Fbo>> levels_;   // levels_[0] is level 1
    Blitter* halve_ = nullptr;
    Blitter* halveWithResidual_ = nullptr;
};
