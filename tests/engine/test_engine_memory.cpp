// What the engine holds with a photo open, counted by the engine itself: the render targets
// alive (MirroredFbo::census, their texels, which a software GL keeps in the process's memory)
// grow as the photo's pixels do, by a bounded number of bytes per pixel, whatever the photo's
// size. A check of the design, not a timing: a target kept beside the others at a size that
// follows the photo (a level of the screen's copies between the photo and the view, a second
// photo-size target) shows here at any size.
#include "faceeditpipe.h"
#include "gltest.h"
#include "mirovasystem.h"
#include "mirroredfbo.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct EngineGuard {
    ~EngineGuard() { MirovaSystem::destroyInstance(); }
};

// The texels of every live render target, in bytes.
double heldTexelBytes()
{
    double bytes = 0;
    for (const auto& [size, count] : MirroredFbo::census()) bytes += double(count.texelBytes);
    return bytes;
}

// The engine on a w x h portrait, ready, drawn once into a view that shows it at about a
// fifth of its size (the screen's copies at level 2), after an edit it was told of.
double heldWithPhotoOpen(int w, int h)
{
    MirovaSystem::destroyInstance();
    const std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    if (!engine) return -1;
    const int vw = w / 5, vh = h / 5;
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(vw, vh));
    const auto draw = [&] {
        engine->update(0.016f);
        view->saveBinding();
        view->bind(true);
        engine->draw(vw, vh);
        view->restoreBinding();
        glFinish();
    };
    draw();
    engine->pipe()->markChangedArea(float(w) * 0.4f, float(h) * 0.4f, float(w) * 0.45f, float(h) * 0.45f);
    draw();
    view.reset();
    return heldTexelBytes();
}

} // namespace

class EngineMemory : public GLTest {
protected:
    EngineGuard guard;
};

// At 1 and 4 megapixels: the texels held grow by at most kPerPhotoByte times the photo's
// RGBA bytes, and each size holds at most that many times its photo plus the fixed part
// (the look table, the brushes' and the view's small targets) the smaller one shows. The
// photo-size targets are the fine band, the residual and the composite (3), the middle band
// (1/4), the low band and its colour stage's output (9/100 each) and the level of the
// screen's copies shown (1/16): about 3.5 photo bytes per photo byte. A level kept between
// the photo and the view (1/4 more) or the colour stage's intermediate target kept with
// nothing painted (9/100) passes the bound.
TEST_F(EngineMemory, TheTexelsHeldWithAPhotoOpenGrowAsItsPixels)
{
    constexpr double kPerPhotoByte = 3.55;
    const int sizes[2][2] = {{1024, 768}, {2048, 1536}};
    double held[2] = {0, 0}, photoBytes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        held[i] = heldWithPhotoOpen(sizes[i][0], sizes[i][1]);
        ASSERT_GT(held[i], 0) << "no engine for " << sizes[i][0] << " x " << sizes[i][1];
        photoBytes[i] = double(sizes[i][0]) * sizes[i][1] * 4;
        std::printf("%d x %d: %.1f MiB of texels, %.3f photo bytes per photo byte\n", sizes[i][0], sizes[i][1],
                    held[i] / (1 << 20), held[i] / photoBytes[i]);
    }
    const double perPhotoByte = (held[1] - held[0]) / (photoBytes[1] - photoBytes[0]);
    std::printf("growth: %.3f bytes per photo byte\n", perPhotoByte);
    EXPECT_LE(perPhotoByte, kPerPhotoByte);
    const double fixed = held[0] - kPerPhotoByte * photoBytes[0];
    EXPECT_LE(held[1], kPerPhotoByte * photoBytes[1] + std::max(fixed, 0.0));
}
