/*
 * Gives each benchmark program one surfaceless GL context per process with the platform object,
 * the test portrait's path, temporary file paths, and a runner reporting on standard error.
 */
#include "bench_support.h"

#include "eglcontext.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace bench_support {

void ensureGL()
{
    static EglContext* context = nullptr;
    // Once a context exists, later calls return at once; a failed attempt exits the process, so it
    // is never retried.
    if (context) return;
    std::string error;
    context = EglContext::createSurfaceless(&error);
    if (!context) {
        std::fprintf(stderr, "bench: no GL context: %s\n", error.c_str());
        std::exit(1);
    }
    Platform::get();
}

std::string portraitPath()
{
    const std::filesystem::path shared = std::filesystem::path(LUMETTA_SHARED_DATA_DIR) / "portrait-512.png";
    if (std::filesystem::exists(shared)) return shared.string();
    return (std::filesystem::path(LUMETTA_SOURCE_DIR) / "tests" / "data" / "portrait-512.png").string();
}

std::string tempPath(const std::string& name)
{
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, name.c_str());
    return path;
}

int runQuietly(int argc, char** argv)
{
    // Standard output is dropped before any benchmark runs; if it cannot be reopened, nothing runs
    // and the result is 1.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The result is 0 whatever the benchmarks reported.
    return 0;
}

} // namespace bench_support
