// A 30-step stroke of each kind of control mode on a 4096 x 3072 photo, given through the
// touch controller as a finger would, in a 1024 x 768 view zoomed to one view pixel per
// photo pixel. Reported per step ("step_ms", each step waited for on the GPU) and for the
// stroke end ("end_ms": applying the stroke, heal, fill, undo push). Run from the bundle
// directory (build/bin).
//
// BM_CleanStrokeEnd100 ends a 100-pixel Clean stroke on a photo of the given width (4:3),
// at one view pixel per photo pixel: "end_ms" redraws what the stroke reached, "whole_ms"
// the same stroke end with the whole composite rebuilt (as every stroke end did before).
#include "controlmode.h"
#include "bench_support.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

const int kPhotoW = 4096, kPhotoH = 3072, kViewW = 1024, kViewH = 768, kSteps = 30;

std::unique_ptr<RgbaImage> skinLikePhoto(int w, int h)
{
    auto image = std::make_unique<RgbaImage>(w, h);
    uint32_t seed = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int n = int((seed >> 16) & 15) - 8;
            const int s = ((x / 64 + y / 48) & 1) * 12;
            image->at(x, y) = uint32_t(200 + s + n) | (uint32_t(150 + s + n) << 8) | (uint32_t(125 + s + n) << 16) |
                              0xff000000u;
        }
    return image;
}

// One engine for the whole run: making a 4096 x 3072 engine takes a while.
MirovaSystem* engine()
{
    static MirovaSystem* instance = nullptr;
    if (!instance) {
        bench_support::ensureGL();
        auto photo = skinLikePhoto(kPhotoW, kPhotoH);
        instance = MirovaSystem::createInstance(*photo, nullptr);
        std::unique_ptr<Fbo> view(Platform::get()->createFbo(kViewW, kViewH));
        view->saveBinding();
        view->bind(true);
        instance->update(0.016f);
        instance->draw(kViewW, kViewH);
        view->restoreBinding();
        // Zoom to one view pixel per photo pixel (the fit is a quarter).
        instance->onPinch(kViewW / 2.0f, kViewH / 2.0f, 0, 0, 3.0f);
        instance->onTouchEnded(0, 0);
        // A mode for the kinds no bundled mode has.
        SkinTool* tool = instance->skinTool();
        for (int i = 0; i < tool->modeCount(); ++i) {
            ControlMode& m = tool->mode(i);
            if (std::strcmp(m.name, "Defocus") == 0) {
                m.type = RubHeal;
                m.masks.clear();
                m.maskCount = 0;
                m.sizemul = 0.1f;
            }
        }
    }
    return instance;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void runStroke(benchmark::State& state, const char* modeName, int32_t typeOverride)
{
    MirovaSystem* e = engine();
    SkinTool* tool = e->skinTool();
    if (!tool->setControlMode(modeName)) {
        state.SkipWithError("no such mode");
        return;
    }
    const int32_t savedType = tool->currentMode->type;
    if (typeOverride >= 0) tool->currentMode->type = typeOverride;
    e->colorRing().shown = false; // a colour mode opens the ring; strokes go to the photo here
    e->colorPicker().visible = false;
    e->colorPicker().visibility = 0;
    const float stepX = e->getBrushRadius() * 0.1f;
    double steps = 0, ends = 0;
    for (auto _ : state) {
        TouchController& touches = e->touchController();
        const float x0 = 200, y = kViewH / 2.0f;
        touches.handleTouch(1, true, x0, y);
        Clock::time_point t = Clock::now();
        for (int i = 1; i <= kSteps; ++i) {
            touches.handleTouch(1, true, x0 + stepX * float(i), y);
            glFinish();
        }
        steps += msSince(t) / kSteps;
        t = Clock::now();
        touches.handleTouch(1, false, x0 + stepX * kSteps, y);
        e->pipe()->getComposite();
        glFinish();
        ends += msSince(t);
    }
    tool->currentMode->type = savedType;
    state.counters["step_ms"] = steps / double(state.iterations());
    state.counters["end_ms"] = ends / double(state.iterations());
}

void BM_MaskPaintOneMask(benchmark::State& s) { runStroke(s, "Clean", -1); }
void BM_MaskPaintTwoMasks(benchmark::State& s) { runStroke(s, "Smooth", -1); }
void BM_SpotHeal(benchmark::State& s) { runStroke(s, "Spot heal", -1); }
void BM_SurfaceHeal(benchmark::State& s) { runStroke(s, "Spot heal", SurfaceHeal); }
void BM_SpotClone(benchmark::State& s) { runStroke(s, "Clone", -1); }
void BM_SurfaceClone(benchmark::State& s) { runStroke(s, "Soft clone", -1); }
void BM_ColorPaint(benchmark::State& s) { runStroke(s, "Color", -1); }
void BM_HueSatPaint(benchmark::State& s) { runStroke(s, "Lip color", -1); }
void BM_Move(benchmark::State& s) { runStroke(s, "Move", -1); }
void BM_SpotMove(benchmark::State& s) { runStroke(s, "Spot move", -1); }
void BM_GrowShrink(benchmark::State& s) { runStroke(s, "Resize", -1); }
void BM_Restore(benchmark::State& s) { runStroke(s, "Restore", -1); }
void BM_RubHeal(benchmark::State& s) { runStroke(s, "Defocus", -1); }

// Ends a 100-pixel Clean stroke; whole: the composite is rebuilt everywhere.
double cleanStrokeEnd(MirovaSystem* e, float y, bool whole)
{
    TouchController& touches = e->touchController();
    const float x0 = 200;
    touches.handleTouch(1, true, x0, y);
    for (int i = 1; i <= 10; ++i) touches.handleTouch(1, true, x0 + 10.0f * float(i), y);
    glFinish();
    const Clock::time_point t = Clock::now();
    touches.handleTouch(1, false, x0 + 100.0f, y);
    if (whole) e->pipe()->markChangedEverywhere();
    e->pipe()->getComposite();
    glFinish();
    return msSince(t);
}

void BM_CleanStrokeEnd100(benchmark::State& state)
{
    // Its own engine at each size: the shared one goes (the other benchmarks ran before).
    bench_support::ensureGL();
    MirovaSystem::destroyInstance();
    const int w = int(state.range(0)), h = w * 3 / 4;
    auto photo = skinLikePhoto(w, h);
    MirovaSystem* e = MirovaSystem::createInstance(*photo, nullptr);
    if (!e) {
        state.SkipWithError("no engine");
        return;
    }
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(kViewW, kViewH));
    view->saveBinding();
    view->bind(true);
    e->update(0.016f);
    e->draw(kViewW, kViewH);
    view->restoreBinding();
    if (w > kViewW) {
        e->onPinch(kViewW / 2.0f, kViewH / 2.0f, 0, 0, float(w) / kViewW - 1.0f);
        e->onTouchEnded(0, 0);
    }
    e->skinTool()->setControlMode("Clean");
    e->pipe()->getComposite();
    // Shaders compile on first use: one stroke of each kind before the timing.
    cleanStrokeEnd(e, 100.0f, false);
    cleanStrokeEnd(e, 120.0f, true);
    double partial = 0, whole = 0;
    int row = 0;
    for (auto _ : state) {
        const float y = 150.0f + 60.0f * float(row++ % 8);
        partial += cleanStrokeEnd(e, y, false);
        whole += cleanStrokeEnd(e, y + 30.0f, true);
    }
    state.counters["end_ms"] = partial / double(state.iterations());
    state.counters["whole_ms"] = whole / double(state.iterations());
    MirovaSystem::destroyInstance();
}

} // namespace

BENCHMARK(BM_MaskPaintOneMask)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskPaintTwoMasks)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpotHeal)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceHeal)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpotClone)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceClone)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorPaint)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HueSatPaint)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpotMove)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowShrink)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RubHeal)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanStrokeEnd100)->Arg(1024)->Arg(4096)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
