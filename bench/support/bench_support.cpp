#include "bench_support.h"

#include "eglcontext.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench_support {

void ensureGL()
{
    static EglContext* context = nullptr;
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

} // namespace bench_support
