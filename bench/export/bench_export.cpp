// The layered export of a 4096 x 3072 edit: the whole export, without and with a reshape (time, output size, peak
// resident memory beyond what the engine already held, and the same once the driver holds
// the stages' compiled shaders from a first export), and its lower bound on this
// machine: the twelve stage renders with their read-back on the GUI thread, plus
// compressing every channel (zlib level 1, run-length for "Additive" and the composite)
// on all cores. Run from the bundle directory (build/bin).
#include "MirovaPSDExport.h"

#include "LXPackedBits.h"
#include "bench_support.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "imagefile.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "transformgrid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kWidth = 4096, kHeight = 3072;

// The portrait at 4096 x 3072 with a little grain, an edit in every mask, a look and a
// vignette; "original.bin" written.
void ensureEdit()
{
    static bool made = false;
    if (made) return;
    made = true;
    bench_support::ensureGL();
    std::string error;
    std::unique_ptr<RgbaImage> portrait(
        loadImageFile(bench_support::portraitPath().c_str(), kWidth, kWidth, &error));
    if (!portrait) {
        std::fprintf(stderr, "bench: no portrait: %s\n", error.c_str());
        std::exit(1);
    }
    std::unique_ptr<RgbaImage> photo(resampleImage(*portrait, kWidth, kWidth));
    RgbaImage cut(kWidth, kHeight);
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) % 7) - 3;
            uint32_t p = photo->at(x, y + 512);
            uint32_t q = 0xff000000u;
            for (int c = 0; c < 3; ++c)
                q |= uint32_t(std::clamp(int((p >> (8 * c)) & 255) + grain, 0, 255)) << (8 * c);
            cut.at(x, y) = q;
        }
    MirovaSystem* engine = MirovaSystem::createInstance(cut, nullptr);
    std::ofstream(bench_support::tempPath("original.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.pixels()), std::streamsize(size_t(kWidth) * kHeight * 4));
    Fbo* composite = engine->pipe()->getComposite();
    for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                             "glitter", "ld", "clarity"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        mask->updateBackbuffer();
        for (int i = 0; i < 24; ++i)
            mask->plot(composite, 1400 + (i % 6) * 260, 700 + (i / 6) * 300, 220, 0.5f, kWidth, kHeight);
        mask->releaseBackbuffer();
    }
    // Where the dabs went, as a stroke says it (the export's stages follow the edited area).
    engine->pipe()->markChangedArea(1400 - 220, 700 - 220, 1400 + 5 * 260 + 220, 700 + 3 * 300 + 220);
    engine->pipe()->layersDirty = true;
    engine->setMainLut("assets/luts/warm.binlut.bin");
    for (int i = 0; i < 10; ++i) engine->update(0.1f);
    engine->setVignetteAmount(0.6f);
}

size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// One line of /proc/self/status in bytes ("RssAnon", "RssFile").
size_t statusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return size_t(std::stoull(line.substr(key.size() + 1))) * 1024;
    return 0;
}

// The largest resident size seen while it lives, beyond the size when it was made.
class PeakSampler {
public:
    PeakSampler()
        : before_(residentBytes()), peak_(before_), anonBefore_(statusBytes("RssAnon")), anonPeak_(anonBefore_),
          thread_([this] {
        while (!done_.load()) {
            peak_.store(std::max(peak_.load(), residentBytes()));
            anonPeak_.store(std::max(anonPeak_.load(), statusBytes("RssAnon")));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    })
    {
    }
    ~PeakSampler() { stop(); }
    size_t stop()
    {
        if (thread_.joinable()) {
            done_.store(true);
            thread_.join();
        }
        return peak_.load() - before_;
    }
    // The same for anonymous memory only (no mapped files).
    size_t anonymousPeak() const { return anonPeak_.load() - anonBefore_; }

private:
    size_t before_;
    std::atomic<size_t> peak_;
    size_t anonBefore_;
    std::atomic<size_t> anonPeak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What the export does on the GUI thread for a stage: render, read back (R, G, B, A
// straight from GL) and delete the target.
void readBack(Fbo& target, std::vector<uint8_t>& pixels)
{
    pixels.resize(size_t(target.width()) * target.height() * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, target.width(), target.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

std::vector<std::function<Fbo*()>> stageRenders(MirovaSystem* e)
{
    return {[e] { return e->renderBaseLayer(); },          [e] { return e->renderCleanLayer(); },
            [e] { return e->renderCleanMask(); },          [e] { return e->renderDetailLayer(); },
            [e] { return e->renderRednessMask(); },        [e] { return e->renderWhitenMask(); },
            [e] { return e->renderVibranceMask(); },       [e] { return e->renderDecolorMask(); },
            [e] { return e->renderLightenDarkenLayer(); }, [e] { return e->renderLocalColorLayer(); },
            [e] { return e->renderAdditiveLayer(); },      [e] { return e->renderVignetteLayer(); },
            [e] { return e->renderFinal(-1, -1); }};
}

// The whole export, with the reshape grid as it is.
void wholeExport(benchmark::State& state)
{
    const std::string path = bench_support::tempPath("bench.psd");
    size_t peakBeyond = 0, anonymousBeyond = 0, warmBeyond = 0, peakResident = 0;
    bool first = true;
    for (auto _ : state) {
        const size_t start = residentBytes();
        PeakSampler sampler;
        std::atomic<bool> done{false};
        bool written = false;
        std::thread worker([&] {
            written = MirovaPSDExport::exportToFile(path);
            done.store(true);
        });
        while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        worker.join();
        peakBeyond = std::max(peakBeyond, sampler.stop());
        peakResident = std::max(peakResident, start + sampler.stop());
        // The first export also compiles the stages' shaders, which the driver keeps.
        if (!first) warmBeyond = std::max(warmBeyond, sampler.stop());
        first = false;
        anonymousBeyond = std::max(anonymousBeyond, sampler.anonymousPeak());
        if (!written) state.SkipWithError("the export failed");
    }
    state.counters["output_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["peak_RSS_beyond_engine_MiB"] = double(peakBeyond) / (1 << 20);
    state.counters["peak_anonymous_beyond_engine_MiB"] = double(anonymousBeyond) / (1 << 20);
    state.counters["peak_RSS_beyond_engine_warm_MiB"] = double(warmBeyond) / (1 << 20);
    // The whole process at its largest: what an export left held between exports (and so
    // is not counted beyond the engine by the next one) is counted here.
    state.counters["peak_RSS_process_MiB"] = double(peakResident) / (1 << 20);
    state.counters["layer_MiB"] = double(size_t(kWidth) * kHeight * 4) / (1 << 20);
    std::filesystem::remove(path);
}
void BM_WholeExport(benchmark::State& state)
{
    ensureEdit();
    wholeExport(state);
}
BENCHMARK(BM_WholeExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same edit with a Move on the chin: every stage samples through the grid.
void BM_WholeExportReshaped(benchmark::State& state)
{
    ensureEdit();
    TransformGrid& grid = *MirovaSystem::getInstance()->pipe()->grid;
    grid.backup();
    grid.moveTo(true, 2048.0f, 2000.0f, 400.0f, 1.0f, 30.0f, 60.0f, float(kWidth), float(kHeight));
    grid.releaseBackup();
    wholeExport(state);
    grid.reset();
}
BENCHMARK(BM_WholeExportReshaped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The GUI thread's share: every stage rendered, read back and released, one at a time.
void BM_StageRendersWithReadBack(benchmark::State& state)
{
    ensureEdit();
    MirovaSystem* engine = MirovaSystem::getInstance();
    size_t peakBeyond = 0;
    for (auto _ : state) {
        PeakSampler sampler;
        for (const auto& render : stageRenders(engine)) {
            std::vector<uint8_t> pixels;
            std::unique_ptr<Fbo> target(render());
            readBack(*target, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
        peakBeyond = std::max(peakBeyond, sampler.stop());
    }
    state.counters["peak_RSS_beyond_engine_MiB"] = double(peakBeyond) / (1 << 20);
}
BENCHMARK(BM_StageRendersWithReadBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every channel the document holds, compressed on all cores: 29 deflated (level 1) and
// 7 run-length ("Additive" and the composite's four).
void BM_CompressEveryChannelOnAllCores(benchmark::State& state)
{
    ensureEdit();
    MirovaSystem* engine = MirovaSystem::getInstance();
    struct Plane {
        const std::vector<uint8_t>* pixels;
        size_t pitchBytes;
        int channel;
        bool deflate;
    };
    std::vector<std::unique_ptr<std::vector<uint8_t>>> renders;
    std::vector<Plane> planes;
    auto keep = [&](Fbo* target, std::vector<int> deflated, std::vector<int> runLength) {
        renders.push_back(std::make_unique<std::vector<uint8_t>>());
        readBack(*target, *renders.back());
        const size_t pitch = size_t(kWidth) * 4;
        delete target;
        for (int c : deflated) planes.push_back({renders.back().get(), pitch, c, true});
        for (int c : runLength) planes.push_back({renders.back().get(), pitch, c, false});
    };
    auto original = std::make_unique<std::vector<uint8_t>>(size_t(kWidth) * kHeight * 4);
    std::ifstream(bench_support::tempPath("original.bin"), std::ios::binary)
        .read(reinterpret_cast<char*>(original->data()), std::streamsize(original->size()));
    renders.push_back(std::move(original));
    for (int c = 0; c < 3; ++c) planes.push_back({renders.back().get(), size_t(kWidth) * 4, c, true});
    keep(engine->renderBaseLayer(), {0, 1, 2}, {});
    keep(engine->renderCleanLayer(), {0, 1, 2, 3}, {});
    keep(engine->renderDetailLayer(), {0, 1, 2}, {});
    keep(engine->renderRednessMask(), {0}, {});
    keep(engine->renderWhitenMask(), {0}, {});
    keep(engine->renderVibranceMask(), {0}, {});
    keep(engine->renderDecolorMask(), {0}, {});
    keep(engine->renderLightenDarkenLayer(), {0, 1, 2}, {});
    keep(engine->renderLocalColorLayer(), {0, 1, 2}, {});
    keep(engine->renderAdditiveLayer(), {}, {0, 1, 2});
    keep(engine->renderVignetteLayer(), {0, 1, 2}, {});
    keep(engine->renderFinal(-1, -1), {}, {0, 1, 2, 3});

    auto compress = [](const Plane& plane) {
        std::vector<uint8_t> samples(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = plane.pixels->data() + size_t(y) * plane.pitchBytes + size_t(plane.channel);
            for (int x = 0; x < kWidth; ++x) samples[size_t(y) * kWidth + size_t(x)] = row[size_t(x) * 4];
        }
        if (plane.deflate) {
            uLongf length = compressBound(uLong(samples.size()));
            std::vector<uint8_t> out(length);
            compress2(out.data(), &length, samples.data(), uLong(samples.size()), 1);
            return size_t(length);
        }
        size_t total = 0;
        for (int y = 0; y < kHeight; ++y)
            total += lxPackedBitsForRange(plane.pixels->data(), size_t(y) * plane.pitchBytes + size_t(plane.channel),
                                          size_t(kWidth) * 4, 4)
                         .size();
        return total;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < cores; ++i)
            workers.emplace_back([&] {
                for (size_t k = next++; k < planes.size(); k = next++) benchmark::DoNotOptimize(compress(planes[k]));
            });
        for (std::thread& worker : workers) worker.join();
    }
    state.counters["channels"] = double(planes.size());
    state.counters["cores"] = double(cores);
}
BENCHMARK(BM_CompressEveryChannelOnAllCores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A folder of this process's own: runs of two builds side by side must not share one.
    const std::string temp = (std::filesystem::temp_directory_path()
                              / ("lumetta-bench-export-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(temp);
    setenv("LUMETTA_TEMP_DIR", temp.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(temp);
    return 0;
}
