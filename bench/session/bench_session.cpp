// Storing and restoring a 4096 x 3072 session, against writing and reading the same number
// of bytes with plain buffered file I/O (the figure to reach is close to 1x); and the
// autosave's halves: the read-back the interface thread waits for, and the write after it.
#include "bench_support.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "sessionfiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

std::string sessionPath()
{
    return bench_support::tempPath("rawstored.bin");
}

void ensureEngine()
{
    static bool made = false;
    if (made) return;
    made = true;
    bench_support::ensureGL();
    RgbaImage photo(4096, 3072);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.at(x, y) = 0xff000000u | uint32_t((x * 255) / 4096) | (uint32_t((y * 255) / 3072) << 8) |
                             (uint32_t(((x ^ y) & 63) + 96) << 16);
    MirovaSystem::createInstance(photo, nullptr);
    MirovaSystem::storeInstance();
}

int64_t sessionBytes() { return int64_t(std::filesystem::file_size(sessionPath())); }

void BM_StoreSession(benchmark::State& state)
{
    ensureEngine();
    for (auto _ : state) MirovaSystem::storeInstance();
    state.SetBytesProcessed(state.iterations() * sessionBytes());
}
BENCHMARK(BM_StoreSession)->Unit(benchmark::kMillisecond);

// The autosave's two halves: reading the session back from the GPU into memory (the part
// the interface thread waits for) and writing what was read (off that thread).
void BM_CaptureSession(benchmark::State& state)
{
    ensureEngine();
    std::vector<uint8_t> bytes;
    uint64_t serial = 0;
    for (auto _ : state) MirovaSystem::captureInstance(&bytes, &serial);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_CaptureSession)->Unit(benchmark::kMillisecond);

// The autosave reads in steps: the longest one is the longest the interface waits.
void BM_CaptureSessionLongestStep(benchmark::State& state)
{
    ensureEngine();
    double longest = 0;
    int steps = 0;
    for (auto _ : state) {
        MirovaSystem::SessionCapture capture;
        std::vector<uint8_t> part;
        bool done = false;
        steps = 0;
        while (!done) {
            const auto begin = std::chrono::steady_clock::now();
            part.clear();
            done = capture.step(&part);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
            ++steps;
        }
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["steps"] = steps;
}
BENCHMARK(BM_CaptureSessionLongestStep)->Unit(benchmark::kMillisecond);

void BM_WriteCapturedSession(benchmark::State& state)
{
    ensureEngine();
    std::vector<uint8_t> bytes;
    uint64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MirovaSystem::captureInstance(&bytes, &serial);
        state.ResumeTiming();
        sessionfiles::writeStoredSession(bytes, serial);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_WriteCapturedSession)->Unit(benchmark::kMillisecond);

void BM_RestoreSession(benchmark::State& state)
{
    ensureEngine();
    MirovaSystem::storeInstance();
    const int64_t bytes = sessionBytes();
    for (auto _ : state) {
        MirovaSystem::destroyInstance();
        MirovaSystem::restoreInstance(nullptr);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_RestoreSession)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state)
{
    ensureEngine();
    const int64_t bytes = sessionBytes();
    std::vector<char> data(size_t(bytes), 7);
    const std::string path = sessionPath() + ".plain";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state)
{
    ensureEngine();
    const int64_t bytes = sessionBytes();
    std::vector<char> data(static_cast<size_t>(bytes));
    for (auto _ : state) {
        FILE* f = std::fopen(sessionPath().c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const int status = bench_support::runQuietly(argc, argv);
    MirovaSystem::destroyInstance();
    return status;
}
