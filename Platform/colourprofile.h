#pragma once
// Colour management of decoded photos, with LittleCMS: the ICC profile a picture file
// carries, read from its container, and the conversion of the photo's pixels by that profile
// to sRGB, the colour space everything after the decoder works in.
//
// Conversions go through transforms that are kept for the profiles seen last (a folder of
// thumbnails repeats one camera's profile); a large picture is converted in bands on the
// plain C++ side's thread pool. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace colourprofile {

// Converts R, G, B, A bytes (alpha not premultiplied; it is left as it is) from the colour
// space of the ICC profile to sRGB, in place. A grey profile takes R as the grey value. A
// profile that describes sRGB leaves the pixels alone. False, with the reason in *warning,
// when the profile cannot be used (damaged, or not an RGB or grey profile): the pixels are
// then left as they are, taken as sRGB.
bool convertToSrgb(uint8_t* rgba, int width, int height, size_t rowBytes, const uint8_t* icc, size_t iccSize,
                   std::string* warning);

// Converts C, M, Y, K bytes (0 is no ink; when `inverted`, 255 is no ink, as files with
// Adobe's marker store them) in place to R, G, B, A bytes with alpha 255, by the CMYK profile
// given, or by the default CMYK profile when there is none. A profile that cannot be used
// is named in *warning and the default one used instead; false (pixels converted by a plain
// formula) only when no CMYK profile is at hand at all.
bool convertCmykToSrgb(uint8_t* pixels, int width, int height, size_t rowBytes, bool inverted, const uint8_t* icc,
                       size_t iccSize, std::string* warning);

// The CMYK profile assumed for CMYK pictures that carry none (a Debian package's file).
extern const char* const kDefaultCmykProfilePath;

// Reads `count` bytes at `offset` of a file into `out`; returns how many it read.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* out, size_t count)>;

// The largest embedded profile taken.
constexpr size_t kMaxProfileBytes = 16u << 20;

// The ICC profile embedded in a picture file of `fileSize` bytes: JPEG (APP2 "ICC_PROFILE"
// segments), PNG (iCCP), TIFF (tag 34675 of the first image) and WebP (ICCP chunk). Empty
// when there is none; empty with the reason in *warning when it is there but cannot be put
// together (a segment missing, compressed data damaged, larger than kMaxProfileBytes).
std::vector<uint8_t> readEmbeddedProfile(const ReadAt& read, uint64_t fileSize, std::string* warning);
std::vector<uint8_t> readEmbeddedProfile(const uint8_t* data, size_t size, std::string* warning);

// The profile's colour space: "RGB", "GRAY", "CMYK", another ICC name, or empty when the
// data is not a profile LittleCMS can open.
std::string profileColourSpace(const uint8_t* icc, size_t iccSize);

} // namespace colourprofile
