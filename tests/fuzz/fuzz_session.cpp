// Restoring a stored session ("rawstored.bin") from any bytes, on a surfaceless GL context
// and the build's bundle. A refused file must be gone afterwards.
#include "eglcontext.h"
#include "fuzz_support.h"
#include "mirovasystem.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzTempDirectory();   // sets LUMETTA_TEMP_DIR before the platform reads it
    static EglContext* context = EglContext::createSurfaceless();   // for the whole run
    if (!context) {
        std::fprintf(stderr, "no GL context\n");
        std::exit(1);
    }
    Platform::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, "rawstored.bin");
    fuzzFileAt(path, data, size);
    const bool restored = MirovaSystem::restoreInstance(nullptr);
    if (!restored && size >= 4 && (data[0] | data[1] | data[2] | data[3]) != 0 && access(path, F_OK) == 0)
        __builtin_trap();   // a damaged session must be removed
    MirovaSystem::destroyInstance();
    std::remove(path);
    return 0;
}
