// Speed of the face-edit pipeline on large photos. Run from the bundle directory
// (build/bin) so the shaders are found: ./pipeline_bench
#include "bench_support.h"
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "patchmatchfiller.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "transformgrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A smooth textured band (B, G, R, A words, opaque).
std::vector<uint32_t> texturedBand(int w, int h)
{
    std::vector<uint32_t> words(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int b = int(128 + 60 * std::sin(x * 0.37) * std::cos(y * 0.23));
            const int g = int(120 + 50 * std::sin((x + y) * 0.17));
            const int r = int(140 + 40 * std::cos(x * 0.11 - y * 0.29));
            words[size_t(y) * w + x] = uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16) | 0xFF000000u;
        }
    return words;
}

// The rub-heal fill of a 100 x 100 hole in the low band of a 4096 x 3072 photo
// (1228 x 921), with the stroke mask at a quarter of the photo (1024 x 768).
// Arguments: worker threads (0: one per core), and 1 for the processor's vector build of
// the search, 0 for the portable build.
void BM_RubHealFill100(benchmark::State& state)
{
    const int w = 4096 / 2 * 3 / 5, h = 3072 / 2 * 3 / 5;
    const int mw = 1024, mh = 768;
    const std::vector<uint32_t> band = texturedBand(w, h);
    std::vector<uint32_t> mask(size_t(mw) * mh, 0);
    // 100 x 100 band pixels in the middle, painted in the mask's coordinates.
    const int x0 = w / 2 - 50, y0 = h / 2 - 50;
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) {
            const int bx = x * w / mw, by = y * h / mh;
            if (bx >= x0 && bx < x0 + 100 && by >= y0 && by < y0 + 100) mask[size_t(y) * mw + x] = 0xFFFFFFFFu;
        }
    std::vector<uint32_t> pixels;
    int iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = band;
        state.ResumeTiming();
        RgbaImage image(pixels.data(), w, h, w);
        RgbaImage maskImage(mask.data(), mw, mh, mw);
        PatchMatchFiller filler(image, maskImage);
        filler.setThreadCount(int(state.range(0)));
        filler.setVectorised(state.range(1) != 0);
        while (!filler.iterate()) {
        }
        iterations = filler.iterations();
    }
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_RubHealFill100)->Args({1, 1})->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

// A pipe over a textured photo of w x h; the photo texture is deleted at once.
FaceEditPipe* makePipe(int w, int h)
{
    bench_support::ensureGL();
    const std::vector<uint32_t> words = texturedBand(w, h);
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y) std::copy(&words[size_t(y) * w], &words[size_t(y) * w] + w, image.row(y));
    GLuint photo = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    auto* pipe = new FaceEditPipe(w, h, photo);
    glDeleteTextures(1, &photo);
    pipe->getComposite();
    glFinish();
    return pipe;
}

// Recombining the layers (a mask or band changed): the combiner pass over the photo.
void BM_CompositeRebuild(benchmark::State& state)
{
    std::unique_ptr<FaceEditPipe> pipe(makePipe(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        pipe->layersDirty = true;
        pipe->getComposite();
        glFinish();
    }
}
BENCHMARK(BM_CompositeRebuild)->Args({2048, 2048})->Args({4096, 3072})->Unit(benchmark::kMillisecond);

// Recombining a photo after its finishing was painted (state.range(2): 1 over the whole
// photo, 0 over a mouth-sized area, as a lip colour stroke and a whitened smile leave it):
// clarity, teeth whitening and the hue/saturation canvas with a soft edge.
void BM_CompositeRebuildFinished(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool everywhere = state.range(2) != 0;
    std::unique_ptr<FaceEditPipe> pipe(makePipe(w, h));
    ColorModifier* colours = pipe->colorModifier;
    const float cx = w / 2.0f, cy = h / 2.0f, r = everywhere ? 2.0f * w : 0.12f * w;
    DrawableMask paint(colours->width, colours->height, 1.0f, 0.0f, 0.0f);
    paint.plot(pipe->ld, cx, cy, r, 1.0f, float(w), float(h));
    pipe->clarityMask->applyFullMask(paint.target, 0.25f);
    colours->whitenMask->applyFullMask(paint.target, 0.5f);
    colours->hueSatCanvas->paint(paint.target, 0.75f, 0.2f, 0.25f, 1.0f);
    if (!everywhere) pipe->markChangedArea(cx - r, cy - r, cx + r, cy + r);
    colours->setDirty();
    pipe->getComposite();
    for (auto _ : state) {
        pipe->markChangedEverywhere();
        pipe->layersDirty = true;
        pipe->getComposite();
        glFinish();
    }
}
BENCHMARK(BM_CompositeRebuildFinished)
    ->Args({2048, 2048, 0})
    ->Args({2048, 2048, 1})
    ->Args({4096, 3072, 0})
    ->Args({4096, 3072, 1})
    ->Unit(benchmark::kMillisecond);

// Recombining a photo cleaned and smoothed all over (state.range(2): 1) beside the same photo
// untouched (0): on a photo narrower than about 740 pixels the middle band also takes part
// of the fine band and smoothing the coarsest of it (assets/shaders/lib/finesplit.glsl),
// which the 768-pixel photo, wide enough, never reads.
void BM_CompositeRebuildCleaned(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::unique_ptr<FaceEditPipe> pipe(makePipe(w, h));
    if (state.range(2)) pipe->hd2->mask->fill(0.35f);
    pipe->getComposite();
    for (auto _ : state) {
        pipe->markChangedEverywhere();
        pipe->layersDirty = true;
        pipe->getComposite();
        glFinish();
    }
}
BENCHMARK(BM_CompositeRebuildCleaned)
    ->Args({512, 512, 0})
    ->Args({512, 512, 1})
    ->Args({720, 720, 0})
    ->Args({720, 720, 1})
    ->Args({768, 768, 0})
    ->Args({768, 768, 1})
    ->Unit(benchmark::kMillisecond);

// The same with the low band's masked blur and the colour stage redone as well.
void BM_CompositeRebuildWithLowBand(benchmark::State& state)
{
    std::unique_ptr<FaceEditPipe> pipe(makePipe(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        pipe->maskedBlur->setDirty();
        pipe->layersDirty = true;
        pipe->getComposite();
        glFinish();
    }
}
BENCHMARK(BM_CompositeRebuildWithLowBand)->Args({2048, 2048})->Args({4096, 3072})->Unit(benchmark::kMillisecond);

// One heal tap (search, clone into the three bands, undo push) on a 4096 x 3072 photo,
// with the radius a spot-heal tap has (50 view pixels) and a tenth of the photo (largest).
void BM_SeekAndHeal(benchmark::State& state)
{
    std::unique_ptr<FaceEditPipe> pipe(makePipe(4096, 3072));
    const float r = float(state.range(0));
    pipe->prepareUndo();
    int i = 0;
    for (auto _ : state) {
        float sx, sy;
        pipe->seekAndHeal(true, 1500.0f + float(i % 7) * 150.0f, 1200.0f, r, sx, sy);
        glFinish();
        ++i;
    }
}
BENCHMARK(BM_SeekAndHeal)->Arg(50)->Arg(307)->Unit(benchmark::kMillisecond);

// MirovaSystem::getTransformOffset: one grid texel read back (4096 x 3072 photo, 512 x 384 grid).
void BM_GridSample(benchmark::State& state)
{
    bench_support::ensureGL();
    TransformGrid grid(512, 384);
    int i = 0;
    for (auto _ : state) {
        float dx, dy;
        grid.sample((i * 37 % 512) * 256, (i * 11 % 384) * 256, dx, dy);
        benchmark::DoNotOptimize(dx);
        ++i;
    }
}
BENCHMARK(BM_GridSample)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
