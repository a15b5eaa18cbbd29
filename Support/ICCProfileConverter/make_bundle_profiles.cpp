// Writes the colour profiles of the application bundle into the given folder: the three a
// layered document can embed, "GenericRGB.icc", "sRGB.icc" and "AdobeRGB1998.icc".
#include "ICCProfileConverter.h"

#include <cstdio>
#include <string>
#include <vector>

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Opened in binary mode so the bytes are written unchanged.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, so the handle is never left open. A failed close also
    // counts as failure.
    return std::fclose(file) == 0 && ok;
}

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage, 1 means a profile that could not be made or written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } profiles[] = {
        {"GenericRGB", ICCProfileConverter::genericRGBProfile()},
        {"sRGB", ICCProfileConverter::sRGBProfile()},
        {"AdobeRGB1998", ICCProfileConverter::adobeRGB1998Profile()},
    };
    for (const auto& profile : profiles) {
        const std::string path = std::string(argv[1]) + "/" + profile.name + ".icc";
        // Empty bytes mean the profile could not be built. The loop stops at the first failure,
        // and files written before it remain.
        if (profile.bytes.empty() || !writeFile(path, profile.bytes)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
