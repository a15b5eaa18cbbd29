#pragma once
// Still pictures of render targets on Linux: the image properties the platform attaches
// (software "Snapfen", the date and time, the orientation, and an optional text in the
// Exif lens serial number), the encodings it writes (JPEG, PNG or TIFF, the metadata added
// with exiv2), and what the platform can say about the machine.

#include <cstdint>
#include <string>
#include <vector>

class RgbaImage;

namespace stillimages {

struct ImageProperties {
    int orientation = 1;            // Exif orientation, 1 to 8 (0: none)
    std::string software = "Snapfen";
    std::string dateTime;           // "yyyy:MM:dd HH:mm:ss", local time
    bool hasLensSerialNumber = false;
    std::string lensSerialNumber;

    // One line for the log.
    std::string describe() const;
};

// The Exif orientation for a platform orientation code: 0 -> 1, 1 -> 3, 2 -> 8, 3 -> 6,
// 4 -> 2, 5 -> 4, 6 -> 5, 7 -> 7; anything else 0.
int exifOrientationForCode(int code);

// The properties for an orientation number and an optional text (null: none); now is
// taken from the clock unless given (seconds since the epoch).
ImageProperties makeImageProperties(int orientation, const char* text, int64_t now = -1);

enum class Encoding { Jpeg, Png, Tiff };
// The encoding a quality setting asks for: 101 PNG, 102 TIFF, anything else JPEG.
Encoding encodingForQuality(int quality);
// The JPEG quality (1..100) for a setting: 85 when it is 0 or below.
int jpegQualityFor(int quality);

// Encodes the image's colour (its alpha is dropped; pixels in memory as R, G, B, A) and
// adds the properties as Exif and TIFF tags and the sRGB profile. Empty when encoding fails.
std::vector<uint8_t> encodeImage(const RgbaImage& image, const ImageProperties& properties, int quality);

// The machine's model as Linux knows it: the DMI product name, else the processor
// architecture from uname.
std::string deviceModelName();
// 99, 98, 97 or 100 for a model name by the old device prefixes (all else 100).
int deviceClassForModel(const std::string& name);

} // namespace stillimages
