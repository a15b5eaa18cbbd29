// Writes a 4096 x 4096 document shaped like the application's export (17 layers in two
// groups, lazily prepared pixels, a composite) and reports the time, the file size,
// the peak memory and how many cores the channel compression kept busy. write_s is the
// time without preparing the synthetic pixels (which the application renders instead).
//
// BM_ZlibLevel1AllCores is the bound to compare it with: the document's 26 deflated
// channels compressed by zlib at level 1 in one call each, on every core, from planes
// extracted beforehand (no file, no row-by-row calls, no run-length channels).
#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <zlib.h>

namespace {

constexpr int side = 4096;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Smooth gradients plus a fine texture, different per stage, like a retouched photo.
// Built from per-row and per-column tables so that preparing a layer costs little.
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

DataRef photographic(int stage, double& prepareSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> pixels = photographicPixels(stage);
    prepareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return DataBuffer::owning(std::move(pixels));
}

std::shared_ptr<KSPSDBitmapLayer> lazyLayer(const std::string& name, int stage, int channels, bool adjustment,
                                            double& prepareSeconds)
{
    std::shared_ptr<KSPSDBitmapLayer> layer =
        adjustment ? std::make_shared<LXPSDAdjustmentLayer>() : std::make_shared<KSPSDBitmapLayer>();
    layer->setName(name);
    layer->setNumberOfChannels(channels);
    layer->setUseDeflate(name != "Additive");
    layer->setLazyPrepare([stage, &prepareSeconds](KSPSDBitmapLayer&) { return photographic(stage, prepareSeconds); });
    return layer;
}

std::vector<uint8_t> lookProfile()
{
    std::vector<uint8_t> table(32 * 1024 * 4);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4 % 32) * 8);
    return ICCProfileConverter::convertTLUTCube(32, table.data(), "here be dragons");
}

void BM_WriteApplicationDocument(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() / "lumetta-bench.psd").string();
    const std::vector<uint8_t> profile = lookProfile();
    double fileMiB = 0, cores = 0, prepareTotal = 0, writeSeconds = 0;
    for (auto _ : state) {
        double prepareSeconds = 0;
        const LXSize size{side, side};
        KSPSDWriter writer(size, 300.0f, 1);
        writer.setPreviewLayer(lazyLayer("Final", 11, 3, false, prepareSeconds));
        auto lumetta = std::make_shared<LXPSDGroupOpeningLayer>("Lumetta", 1.0f, true);
        auto bright = std::make_shared<LXPSDGroupOpeningLayer>("Bright-3", 1.0f, true);
        auto closeBright = std::make_shared<LXPSDGroupClosingLayer>();
        auto closeLumetta = std::make_shared<LXPSDGroupClosingLayer>();
        closeBright->setGroupOpeningLayer(bright);
        closeLumetta->setGroupOpeningLayer(lumetta);
        auto look = std::make_shared<LXPSDAdjustmentLayer>();
        look->setName("Looks: None");
        look->setColorLookup(profile);
        writer.layers() = {lazyLayer("Original", 12, 3, false, prepareSeconds), lumetta, bright,
                           lazyLayer("Base", 0, 3, false, prepareSeconds), lazyLayer("Clean", 1, 4, false, prepareSeconds),
                           lazyLayer("Detail", 2, 3, false, prepareSeconds), closeBright,
                           lazyLayer("Redness Correction", 3, 1, true, prepareSeconds),
                           lazyLayer("Whiten Teeth", 4, 1, true, prepareSeconds),
                           lazyLayer("Vibrance", 5, 1, true, prepareSeconds), lazyLayer("Decolor", 6, 1, true, prepareSeconds),
                           lazyLayer("Lighten and Darken", 7, 3, false, prepareSeconds),
                           lazyLayer("Local Color Adjustments", 8, 3, false, prepareSeconds),
                           lazyLayer("Additive", 9, 3, false, prepareSeconds), look,
                           lazyLayer("Vignette", 10, 3, false, prepareSeconds), closeLumetta};
        for (const auto& layer : writer.layers()) layer->setDocumentSize(size);
        for (const auto& adjustment : {7, 8, 9, 10})
            std::static_pointer_cast<LXPSDAdjustmentLayer>(writer.layers()[adjustment])->setColorLookup(profile);
        writer.setColorProfile(2);

        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        if (!writer.writeToFile(path)) state.SkipWithError("write failed");
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = processCpuSeconds() - cpuBefore;
        // Preparing the synthetic pixels is single-threaded; the rest is writing and coding.
        cores = (cpu - prepareSeconds) / std::max(wall - prepareSeconds, 1e-9);
        prepareTotal = prepareSeconds;
        writeSeconds = wall - prepareSeconds;
        fileMiB = std::filesystem::file_size(path) / (1024.0 * 1024.0);
    }
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_RSS_MiB"] = peakMemoryMiB();
    state.counters["layer_RGBA_MiB"] = side * static_cast<double>(side) * 4 / (1024.0 * 1024.0);
    state.counters["prepare_s"] = prepareTotal;
    state.counters["write_s"] = writeSeconds;
    state.counters["cores_busy_while_writing"] = cores;
    std::filesystem::remove(path);
}

} // namespace

void BM_ZlibLevel1AllCores(benchmark::State& state)
{
    // The deflated channels of the document above: 3 + 3 + 4 + 3 + 1 + 1 + 1 + 1 + 3 + 3 + 3.
    const int channels = 26;
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(side) * side));
    {
        const std::vector<uint8_t> pixels = photographicPixels(1);
        for (size_t i = 0; i < planes[0].size(); ++i)
            for (int c = 0; c < 4; ++c) planes[c][i] = pixels[i * 4 + c];
    }
    const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<uint64_t> compressed{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        compressed = 0;
        auto work = [&] {
            std::vector<uint8_t> out(compressBound(static_cast<uLong>(planes[0].size())));
            for (int job = next++; job < channels; job = next++) {
                const std::vector<uint8_t>& plane = planes[static_cast<size_t>(job % 3)];
                z_stream stream{};
                deflateInit(&stream, 1);
                stream.next_in = const_cast<Bytef*>(plane.data());
                stream.avail_in = static_cast<uInt>(plane.size());
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, Z_FINISH);
                compressed += stream.total_out;
                deflateEnd(&stream);
            }
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < workers; ++t) threads.emplace_back(work);
        work();
        for (std::thread& thread : threads) thread.join();
    }
    state.counters["threads"] = workers;
    state.counters["compressed_MiB"] = compressed.load() / (1024.0 * 1024.0);
}

BENCHMARK(BM_WriteApplicationDocument)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ZlibLevel1AllCores)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
