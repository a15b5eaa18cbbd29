// Brush dabs on masks: the cost of one dab must follow the brush, not the photo. A dab of
// radius 50 photo pixels on a 4096 x 3072 photo (1024 x 768 mask) is compared with the same
// dab on a 1024 x 768 photo (256 x 192 mask). Run from anywhere: the bundle beside the
// executable is made the working directory.
#include "drawablemask.h"
#include "bench_support.h"
#include "fbo.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

// One dab per iteration within one stroke (the backbuffer is kept, as during a drag),
// walking across the photo so that every dab lands on fresh texels.
void BM_MaskDab(benchmark::State& state)
{
    bench_support::ensureGL();
    const int pw = int(state.range(0)), ph = int(state.range(1));
    const bool byColour = state.range(2) != 0;
    std::unique_ptr<Fbo> lowBand(Platform::get()->createFbo(pw * 3 / 10, ph * 3 / 10));
    DrawableMask mask(pw / 4, ph / 4, 1.0f, -2.0f, 0.0f);
    const float skin[3] = {220, 170, 140};
    float x = 100, y = 100;
    mask.plot(lowBand.get(), x, y, 50, 0.1f, float(pw), float(ph)); // the stroke's first dab
    glFinish();
    for (auto _ : state) {
        x += 37;
        if (x > float(pw) - 100) {
            x = 100;
            y = y + 61 > float(ph) - 100 ? 100 : y + 61;
        }
        if (byColour)
            mask.plotColor(lowBand.get(), skin, x, y, 50, 0.1f, float(pw), float(ph));
        else
            mask.plot(lowBand.get(), x, y, 50, 0.1f, float(pw), float(ph));
        glFinish();
    }
    mask.releaseBackbuffer();
}
BENCHMARK(BM_MaskDab)->Args({1024, 768, 0})->Args({4096, 3072, 0})->Args({1024, 768, 1})->Args({4096, 3072, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const std::string self(argv[0]);
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos && chdir(self.substr(0, slash).c_str()) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
