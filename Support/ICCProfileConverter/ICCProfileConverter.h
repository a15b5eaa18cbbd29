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
};
