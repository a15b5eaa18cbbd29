// Engine foundation figures: engine creation and one draw, full-target lock/unlock, and
// undo push/pop of a small rectangle on targets of two sizes (its cost must follow the
// rectangle, not the target).
#include "bench_support.h"
#include "fbo.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "undosystem.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A photo-like picture: smooth gradients with a little texture.
std::unique_ptr<RgbaImage> syntheticPhoto(int w, int h)
{
    // Each pixel packs four bytes: the lowest follows x, the next follows y, the third follows the
    // diagonal with an offset of 64, and the top is 0xff. t adds a texture of 0 to 15. At w 2048,
    // x 1024 and y 0, t is 7168 & 15 = 0, so the lowest byte is 1024 * 255 / 2048 = 127.
    auto image = std::make_unique<RgbaImage>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int t = ((x * 7 + y * 13) ^ (x * y)) & 15;
            image->at(x, y) = uint32_t((x * 255 / w + t) & 255) | (uint32_t((y * 255 / h + t) & 255) << 8) |
                              (uint32_t(((x + y) * 127 / (w + h) + 64) & 255) << 16) | 0xff000000u;
        }
    return image;
}

void BM_CreateEngineAndDraw(benchmark::State& state)
{
    bench_support::ensureGL();
    const int w = int(state.range(0)), h = int(state.range(1));
    auto photo = syntheticPhoto(w, h);
    // The offscreen target is 540 x 960, the same size that draw is given below.
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(540, 960));
    // Creation, one update and draw, and destruction all fall inside each timed iteration.
    for (auto _ : state) {
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        view->saveBinding();
        view->bind(true);
        engine->update(0.016f);
        engine->draw(540, 960);
        view->restoreBinding();
        // glFinish waits for the GPU, so the time covers the queued drawing, not only its
        // submission.
        glFinish();
        MirovaSystem::destroyInstance();
    }
}
BENCHMARK(BM_CreateEngineAndDraw)->Args({2048, 2048})->Args({4096, 3072})->Unit(benchmark::kMillisecond);

void BM_Draw(benchmark::State& state)
{
    bench_support::ensureGL();
    const int w = int(state.range(0)), h = int(state.range(1));
    auto photo = syntheticPhoto(w, h);
    // Here the engine is created once, outside the loop, so only update and draw are timed.
    // Compared with BM_CreateEngineAndDraw, this separates the cost of creation from the cost of
    // drawing.
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(540, 960));
    for (auto _ : state) {
        view->saveBinding();
        view->bind(true);
        engine->update(0.016f);
        engine->draw(540, 960);
        view->restoreBinding();
        glFinish();
    }
    MirovaSystem::destroyInstance();
}
BENCHMARK(BM_Draw)->Args({2048, 2048})->Args({4096, 3072})->Unit(benchmark::kMillisecond);

void BM_FullLockUnlock(benchmark::State& state)
{
    bench_support::ensureGL();
    // A 4096 x 3072 target, the larger of the photo sizes the draw benchmarks use.
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(4096, 3072));
    for (auto _ : state) {
        target->lock();
        target->unlock();
        glFinish();
    }
}
BENCHMARK(BM_FullLockUnlock)->Unit(benchmark::kMillisecond);

void BM_UndoPushPop(benchmark::State& state)
{
    bench_support::ensureGL();
    const int w = int(state.range(0)), h = int(state.range(1));
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(w, h));
    UndoSystem undo;
    undo.reset(target.get(), false);
    for (auto _ : state) {
        undo.addDirtyArea(w / 2, h / 2, 99);   // a 200 x 200 rectangle
        undo.push(true);
        undo.pop();
        glFinish();
    }
}
BENCHMARK(BM_UndoPushPop)->Args({512, 512})->Args({4096, 3072})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The undo stack prints a line per step; the report stays readable.
    return bench_support::runQuietly(argc, argv);
}
