#pragma once
// Half-size copies of a photo-size picture for the screen. A view that shows the photo at
// less than half its size samples the level nearest above its scale instead of the picture
// itself, so that each screen pixel averages the photo pixels under it rather than picking
// one of them (fine text and stripes would come out jagged).
//
// Level k is ceil(w / 2^k) x ceil(h / 2^k); each texel is the average of the 2 x 2 texels of
// the level above (edge texels of an odd size repeat). With a residual, level 1 also adds the
// residual the finished photo adds to the composite (lib/residual.glsl), so the levels hold
// what the screen would show at full size before the look, and the residual is not sampled
// again on the way to the screen.
//
// Only the level the view asked for last is kept; the levels between it and the picture are
// drawn on the way and let go. Made whole when first asked for, the kept level is afterwards
// redrawn only where the picture changed: the levels above it are then drawn only over the
// rectangle of their texels that the redrawn part reads, in targets of that size, so a
// stroke costs memory in proportion to the area it changed. The texels are the same as
// those of a pyramid that kept every level.

#include "changedarea.h"
#include "platform/gl.h"

#include <memory>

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

    // Brings level `level` of the w x h picture source up to date: the kept one is redrawn
    // inside changed (texture coordinates; null: everywhere), another made whole (from the
    // kept level when it lies above and changed is known, else from the picture). With
    // residual and fineBand (non-zero) level 1 adds the residual. Leaves the framebuffer
    // binding as it was.
    void update(GLuint source, int w, int h, GLuint residual, GLuint fineBand, int level,
                const ChangedArea* changed);
    // The kept level when it is level k, else null.
    Fbo* level(int k) const;
    // The number of the kept level, 0 when none is kept.
    int keptLevel() const { return kept_ ? keptLevel_ : 0; }
    // Drops the kept level (the picture was replaced).
    void clear();

private:
    // A rectangle of a level's texels, [x0, x1) x [y0, y1).
    struct Texels {
        int x0, y0, x1, y1;
        int width() const { return x1 - x0; }
        int height() const { return y1 - y0; }
    };
    // Draws the texels `into` of a level (whose full size is levelW x levelH) into target,
    // whose texel (0, 0) is the level's texel (into.x0, into.y0) (or the whole target when
    // it is the level's own size and whole is true), from a source level of sourceW x
    // sourceH whose texture holds its texels from (sourceX, sourceY) on, in a texture of
    // textureW x textureH.
    void drawLevel(Fbo* target, const Texels& into, bool scissored, GLuint source, int sourceW, int sourceH,
                   int sourceX, int sourceY, int textureW, int textureH, GLuint residual, GLuint fineBand);

    std::unique_ptr<Fbo> kept_;
    int keptLevel_ = 0;
    Blitter* halve_ = nullptr;
    Blitter* halveWithResidual_ = nullptr;
};
