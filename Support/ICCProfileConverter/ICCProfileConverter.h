#pragma once
// ICC profiles for the layered document, made with LittleCMS.
//
// convertTLUTCube turns a colour lookup table into an RGB device link profile whose
// A2B0 tag applies the table. The table is a cubeSize x (cubeSize * cubeSize) image:
// cubeSize * cubeSize rows of cubeSize texels, 4 bytes a texel (red, green, blue, alpha).
// The column is the red index, the row within each slice of cubeSize rows the green
// index, and the slice the blue index. The bytes are read during the call only.

#include <cstdint>
#include <string>
#include <vector>

class ICCProfileConverter {
public:
    // The profile's bytes, or empty data when the arguments are unusable
    // (cube size below 2 or above 255, no table).
    static std::vector<uint8_t> convertTLUTCube(int cubeSize, const uint8_t* data,
                                                const std::string& description);

    // The standard sRGB display profile, as embedded in documents ("sRGB").
    static std::vector<uint8_t> sRGBProfile();
    // Free stand-ins for the other two profiles a document can carry, made from published
    // primaries and curves: a generic RGB display profile with gamma 1.8 (Trinitron
    // primaries, D65 white), and one with the Adobe RGB (1998) primaries, D65 white and
    // gamma 563/256. Their descriptions say they are compatible profiles, not the originals.
    static std::vector<uint8_t> genericRGBProfile();
    static std::vector<uint8_t> adobeRGB1998Profile();

    static constexpr const char* kGenericRGBDescription = "Generic RGB compatible (gamma 1.8)";
    static constexpr const char* kAdobeRGB1998Description = "Adobe RGB (1998) compatible";
};
