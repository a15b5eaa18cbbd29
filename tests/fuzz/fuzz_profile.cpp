// The readers of colour profiles: the profile a picture file embeds (JPEG, PNG, TIFF, WebP),
// a profile as LittleCMS opens it for a conversion (the input itself when it embeds none),
// and the ink values of a CMYK JPEG, converted by the default CMYK profile.
#include "colourprofile.h"
#include "imagefile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string warning;
    std::vector<uint8_t> profile = colourprofile::readEmbeddedProfile(data, size, &warning);
    if (profile.size() > colourprofile::kMaxProfileBytes) __builtin_trap();
    if (profile.empty()) profile.assign(data, data + size);

    uint8_t pixels[8 * 8 * 4];
    for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i * 7);
    colourprofile::convertToSrgb(pixels, 8, 8, 8 * 4, profile.data(), profile.size(), &warning);
    colourprofile::convertCmykToSrgb(pixels, 8, 8, 8 * 4, false, profile.data(), profile.size(), &warning);
    for (size_t i = 3; i < sizeof pixels; i += 4)
        if (pixels[i] != 255) __builtin_trap();

    JpegInk ink;
    if (decodeJpegInk(data, size, 16, 16, &ink, &warning)) {
        if (ink.cmyk.size() != size_t(ink.width) * ink.height * 4) __builtin_trap();
        colourprofile::convertCmykToSrgb(ink.cmyk.data(), ink.width, ink.height, size_t(ink.width) * 4, ink.inverted,
                                         nullptr, 0, &warning);
    }
    return 0;
}
