#pragma once
// Helpers shared by the fuzz targets that read from files: a private directory for the
// process and a file in it holding the current input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string fuzzTempDirectory()
{
    static const std::string dir = [] {
        if (const char* set = std::getenv("LUMETTA_TEMP_DIR"); set && *set) return std::string(set);
        char pattern[] = "/tmp/lumetta-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        setenv("LUMETTA_TEMP_DIR", made, 1);
        return std::string(made);
    }();
    return dir;
}

inline void fuzzFileAt(const char* path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

inline std::string fuzzFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = fuzzTempDirectory() + "/" + name;
    fuzzFileAt(path.c_str(), data, size);
    return path;
}
