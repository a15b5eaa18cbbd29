// Writes a 4096 x 4096 document shaped like the application's export (17 layers in two
// groups, lazily prepared pixels, a composite) and compares it with what zlib alone needs.
//
// The pixels of the 13 stages are made once, before anything is timed.
// - BM_WriteApplicationDocument: the prepare callbacks hand the made pixels over at no
//   cost, so the time is the writer's alone: splitting, coding, the file, the composite.
// - BM_WriteApplicationDocumentCopying: each prepare copies its stage into fresh memory,
//   as the application reads a rendered stage back into a new buffer; its peak is the
//   memory an export holds (the peak resident size above what the process held before
//   the write, the made stages included in that baseline).
// - BM_ZlibLevel1AllCores: the bound. The document's own 26 deflated channels (the same
//   stages and channels), compressed by zlib at level 1 in one call each, on every core,
//   from planes extracted beforehand: no file, no row-by-row calls, no run-length
//   channels, no composite.
// - BM_ZlibLevel1RowByRowAllCores: the same channels with the writer's zlib calls (a row
//   at a time, each row ending a block, as the document's bytes require), on every core.
//   What the writer cannot go below without changing its bytes.
#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <zlib.h>

namespace {

constexpr int side = 4096;

// The bitmap layers of the document, bottom to top; the stage picks their pixels.
struct StageLayer {
    const char* name;
    int stage;
    int channels;
    bool adjustment;
    bool deflated;
};
constexpr StageLayer original{"Original", 12, 3, false, true};
constexpr StageLayer final{"Final", 11, 3, false, false};
constexpr StageLayer stageLayers[] = {
    {"Base", 0, 3, false, true},
    {"Clean", 1, 4, false, true},
    {"Detail", 2, 3, false, true},
    {"Redness Correction", 3, 1, true, true},
    {"Whiten Teeth", 4, 1, true, true},
    {"Vibrance", 5, 1, true, true},
    {"Decolor", 6, 1, true, true},
    {"Lighten and Darken", 7, 3, false, true},
    {"Local Color Adjustments", 8, 3, false, true},
    {"Additive", 9, 3, false, false},
    {"Vignette", 10, 3, false, true},
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1.
double statusMiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return -1;
}

// Starts a new peak: the highest resident size is set back to the present one.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Smooth gradients plus a fine texture, different per stage, like a retouched photo.
std::vector<uint8_t> photographicPixels(int stage)
{
    std::vector<int> columnTexture(side), rowTexture(side);
    for (int i = 0; i < side; ++i) {
        columnTexture[i] = static_cast<int>(std::lround(64 * std::sin(i * 0.37 + stage)));
        rowTexture[i] = static_cast<int>(std::lround(24 * std::cos(i * 0.29 - stage)));
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    auto clamp = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
    for (int y = 0; y < side; ++y) {
        uint8_t* row = pixels.data() + static_cast<size_t>(y) * side * 4;
        const int v = y * 256 / side;
        for (int x = 0; x < side; ++x) {
            const int u = x * 256 / side;
            const int texture = (columnTexture[x] * rowTexture[y]) >> 8;
            row[x * 4 + 0] = clamp((200 * u + 30 * v) / 256 + texture + stage);
            row[x * 4 + 1] = clamp((150 * v + 40 * u) / 256 + texture);
            row[x * 4 + 2] = clamp(90 + (80 * u * v) / 65536 + texture - stage);
            row[x * 4 + 3] = 255;
        }
    }
    return pixels;
}

// The pixels of every stage, made on first use and kept for the whole run.
std::vector<uint8_t>& stagePixels(int stage)
{
    static std::vector<std::vector<uint8_t>> stages = [] {
        std::vector<std::vector<uint8_t>> made;
        for (int s = 0; s <= 12; ++s) made.push_back(photographicPixels(s));
        return made;
    }();
    return stages[static_cast<size_t>(stage)];
}

std::shared_ptr<KSPSDBitmapLayer> lazyLayer(const StageLayer& description, bool copying)
{
    std::shared_ptr<KSPSDBitmapLayer> layer = description.adjustment ? std::make_shared<LXPSDAdjustmentLayer>()
                                                                     : std::make_shared<KSPSDBitmapLayer>();
    layer->setName(description.name);
    layer->setNumberOfChannels(description.channels);
    layer->setUseDeflate(description.deflated);
    const int stage = description.stage;
    layer->setLazyPrepare([stage, copying](KSPSDBitmapLayer&) {
        std::vector<uint8_t>& made = stagePixels(stage);
        if (!copying) return DataBuffer::view(made.data(), made.size());
        return DataBuffer::owning(std::vector<uint8_t>(made.begin(), made.end()));
    });
    return layer;
}

std::vector<uint8_t> lookProfile()
{
    std::vector<uint8_t> table(32 * 1024 * 4);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4 % 32) * 8);
    return ICCProfileConverter::convertTLUTCube(32, table.data(), "here be dragons");
}

// Writes the application's document once; false when the write failed.
bool writeDocument(const std::string& path, const std::vector<uint8_t>& profile, bool copying)
{
    const LXSize size{side, side};
    KSPSDWriter writer(size, 300.0f, 1);
    writer.setPreviewLayer(lazyLayer(final, copying));
    auto lumetta = std::make_shared<LXPSDGroupOpeningLayer>("Lumetta", 1.0f, true);
    auto bright = std::make_shared<LXPSDGroupOpeningLayer>("Bright-3", 1.0f, true);
    auto closeBright = std::make_shared<LXPSDGroupClosingLayer>();
    auto closeLumetta = std::make_shared<LXPSDGroupClosingLayer>();
    closeBright->setGroupOpeningLayer(bright);
    closeLumetta->setGroupOpeningLayer(lumetta);
    auto look = std::make_shared<LXPSDAdjustmentLayer>();
    look->setName("Looks: None");
    look->setColorLookup(profile);

    std::vector<std::shared_ptr<LXPSDLayer>> layers{lazyLayer(original, copying), lumetta, bright};
    for (const StageLayer& description : stageLayers) {
        auto layer = lazyLayer(description, copying);
        if (description.adjustment) std::static_pointer_cast<LXPSDAdjustmentLayer>(layer)->setColorLookup(profile);
        layers.push_back(layer);
        if (std::string(description.name) == "Detail") layers.push_back(closeBright);
        if (std::string(description.name) == "Additive") layers.push_back(look);
    }
    layers.push_back(closeLumetta);
    writer.layers() = layers;
    for (const auto& layer : writer.layers()) layer->setDocumentSize(size);
    writer.setColorProfile(2);
    return writer.writeToFile(path);
}

void writeApplicationDocument(benchmark::State& state, bool copying)
{
    const std::string path = (std::filesystem::temp_directory_path() / "lumetta-bench.psd").string();
    const std::vector<uint8_t> profile = lookProfile();
    for (int stage = 0; stage <= 12; ++stage) stagePixels(stage);
    const double baselineMiB = statusMiB("VmRSS");
    resetPeakMemory();
    double fileMiB = 0, cores = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        if (!writeDocument(path, profile, copying)) state.SkipWithError("write failed");
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cores = (processCpuSeconds() - cpuBefore) / std::max(wall, 1e-9);
        fileMiB = std::filesystem::file_size(path) / (1024.0 * 1024.0);
    }
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_MiB"] = statusMiB("VmHWM") - baselineMiB;
    state.counters["layer_RGBA_MiB"] = side * static_cast<double>(side) * 4 / (1024.0 * 1024.0);
    state.counters["cores_busy"] = cores;
    std::filesystem::remove(path);
}

void BM_WriteApplicationDocument(benchmark::State& state)
{
    writeApplicationDocument(state, false);
}

void BM_WriteApplicationDocumentCopying(benchmark::State& state)
{
    writeApplicationDocument(state, true);
}

// The document's deflated channels as planes, a byte a pixel.
const std::vector<std::vector<uint8_t>>& deflatedPlanes()
{
    static const std::vector<std::vector<uint8_t>> planes = [] {
        std::vector<StageLayer> layers{original};
        layers.insert(layers.end(), std::begin(stageLayers), std::end(stageLayers));
        std::vector<std::vector<uint8_t>> made;
        for (const StageLayer& layer : layers) {
            if (!layer.deflated) continue;
            const std::vector<uint8_t>& pixels = stagePixels(layer.stage);
            for (int c = 0; c < layer.channels; ++c) {
                std::vector<uint8_t> plane(static_cast<size_t>(side) * side);
                for (size_t i = 0; i < plane.size(); ++i) plane[i] = pixels[i * 4 + static_cast<size_t>(c)];
                made.push_back(std::move(plane));
            }
        }
        return made;
    }();
    return planes;
}

// Compresses every deflated channel at level 1 on all cores, a channel per task, in one
// call or a row at a time.
void compressChannelsOnAllCores(benchmark::State& state, bool rowByRow)
{
    const std::vector<std::vector<uint8_t>>& planes = deflatedPlanes();
    const int channels = static_cast<int>(planes.size());
    const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<uint64_t> compressed{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        compressed = 0;
        auto work = [&] {
            std::vector<uint8_t> out(compressBound(static_cast<uLong>(planes[0].size())) + side * 8);
            for (int job = next++; job < channels; job = next++) {
                const std::vector<uint8_t>& plane = planes[static_cast<size_t>(job)];
                z_stream stream{};
                deflateInit(&stream, 1);
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                if (rowByRow) {
                    for (int r = 0; r < side; ++r) {
                        stream.next_in = const_cast<Bytef*>(plane.data()) + static_cast<size_t>(r) * side;
                        stream.avail_in = side;
                        deflate(&stream, r + 1 == side ? Z_FINISH : Z_BLOCK);
                    }
                } else {
                    stream.next_in = const_cast<Bytef*>(plane.data());
                    stream.avail_in = static_cast<uInt>(plane.size());
                    deflate(&stream, Z_FINISH);
                }
                compressed += stream.total_out;
                deflateEnd(&stream);
            }
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < workers; ++t) threads.emplace_back(work);
        work();
        for (std::thread& thread : threads) thread.join();
    }
    state.counters["channels"] = channels;
    state.counters["threads"] = workers;
    state.counters["compressed_MiB"] = compressed.load() / (1024.0 * 1024.0);
}

void BM_ZlibLevel1AllCores(benchmark::State& state)
{
    compressChannelsOnAllCores(state, false);
}

void BM_ZlibLevel1RowByRowAllCores(benchmark::State& state)
{
    compressChannelsOnAllCores(state, true);
}

} // namespace

BENCHMARK(BM_WriteApplicationDocument)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibLevel1AllCores)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZlibLevel1RowByRowAllCores)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteApplicationDocumentCopying)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
