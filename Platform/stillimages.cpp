/*
 * Turns an RgbaImage into JPEG, PNG or TIFF bytes, stamps them with EXIF fields and an sRGB colour
 * profile, and builds the properties that go into them. encodeImage picks the format from one
 * quality number, packs the pixels into alpha-free rows, runs the matching encoder and hands the
 * result to withMetadata. An empty result means failure. The machine's model name is also read
 * here and mapped to a device class number.
 */
#include "stillimages.h"
#include "AppLog.h"
#include "ICCProfileConverter.h"

#include "rgbaimage.h"

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/utsname.h>

namespace stillimages {

namespace {

// The image's colour as rows of R, G, B bytes.
std::vector<uint8_t> rgbBytes(const RgbaImage& image)
{
    // Bytes 0, 1 and 2 of each pixel are taken as R, G, B and byte 3 is dropped; output rows are
    // packed at w x 3 bytes. No channels are swapped here, so a B, G, R, A target must be flipped
    // first, as the Linux platform does with flipRB.
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        const auto* source = reinterpret_cast<const uint8_t*>(image.row(y));
        uint8_t* target = rgb.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            target[3 * x] = source[4 * x];
            target[3 * x + 1] = source[4 * x + 1];
            target[3 * x + 2] = source[4 * x + 2];
        }
    }
    return rgb;
}

// manager is the first member, so the jpeg_error_mgr pointer libjpeg hands to error_exit can be
// cast to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& rgb, int w, int h, int quality)
{
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    // Replaces libjpeg's default error exit, which ends the process, with a jump back to the
    // setjmp below. There the compressor and any output buffer are freed and an empty vector is
    // returned.
    error.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1); };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer and sets its size; the bytes are copied into the vector
    // and the buffer is freed with free().
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is non-const, hence the cast; the rows are only read.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data() + size_t(info.next_scanline) * size_t(w) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, int w, int h)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The simplified libpng API is called twice: with no buffer it only reports the size needed,
    // then it writes into a vector of that size. Row stride 0 means packed rows of width x 3
    // bytes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
    // After the second call, size holds the bytes actually written.
    out.resize(size);
    return out;
}

// A baseline TIFF: one uncompressed strip of 8-bit RGB, little-endian.
std::vector<uint8_t> encodeTiff(const std::vector<uint8_t>& rgb, int w, int h)
{
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    out.reserve(256 + rgb.size());
    auto put16 = [&out](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
    // Must equal the number of entry calls below, which TIFF also needs in ascending tag order.
    const uint32_t entries = 10;
    const uint32_t ifdOffset = 8;
    // Worked offsets: the 8-byte header puts the IFD at 8. Its 2-byte count, 10 entries of 12
    // bytes and the 4-byte next-IFD offset end it at 134, where the three 16-bit sample sizes go,
    // so pixel data starts at 140.
    const uint32_t bitsOffset = ifdOffset + 2 + entries * 12 + 4;
    const uint32_t dataOffset = bitsOffset + 6;
    put32(ifdOffset);
    put16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        // A single SHORT value sits left-justified in the 4-byte value field, padded with zero.
        // Anything else is written as 32 bits, either the value or an offset.
        if (type == 3 && count == 1) { put16(value); put16(0); } else { put32(value); }
    };
    entry(256, 4, 1, uint32_t(w));            // ImageWidth
    entry(257, 4, 1, uint32_t(h));            // ImageLength
    entry(258, 3, 3, bitsOffset);             // BitsPerSample 8, 8, 8
    entry(259, 3, 1, 1);                      // no compression
    entry(262, 3, 1, 2);                      // RGB
    entry(273, 4, 1, dataOffset);             // StripOffsets
    entry(277, 3, 1, 3);                      // SamplesPerPixel
    entry(278, 4, 1, uint32_t(h));            // RowsPerStrip
    entry(279, 4, 1, uint32_t(rgb.size()));   // StripByteCounts
    entry(284, 3, 1, 1);                      // chunky
    put32(0);                                 // no next IFD
    put16(8); put16(8); put16(8);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

// Adds the properties to an encoded picture; the picture unchanged when exiv2 cannot.
std::vector<uint8_t> withMetadata(const std::vector<uint8_t>& encoded, const ImageProperties& properties)
{
    try {
        // Changes land in Exiv2's in-memory io, which is read back in full below.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(encoded.data(), long(encoded.size()));
        if (!image.get()) return encoded;
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Software"] = properties.software;
        exif["Exif.Image.DateTime"] = properties.dateTime;
        // Orientation 0, the value for an unknown code, writes no tag.
        if (properties.orientation > 0) exif["Exif.Image.Orientation"] = uint16_t(properties.orientation);
        if (properties.hasLensSerialNumber) exif["Exif.Photo.LensSerialNumber"] = properties.lensSerialNumber;
        // A target's pixels are sRGB: the picture says so.
        static const std::vector<uint8_t> sRGB = ICCProfileConverter::sRGBProfile();
        Exiv2::DataBuf profile(sRGB.data(), long(sRGB.size()));
        image->setIccProfile(profile);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        std::vector<uint8_t> out(size_t(io.size()));
        io.seek(0, Exiv2::BasicIo::beg);
        const long read = io.read(out.data(), long(out.size()));
        io.close();
        // A short read falls back to the picture without metadata rather than a truncated one.
        if (read != long(out.size())) return encoded;
        return out;
    } catch (const Exiv2::AnyError& error) {
        LOG_WARNING(Engine, "Could not add metadata to the picture: %s\n", error.what());
        return encoded;
    }
}

// Trailing whitespace goes first, then leading. The unsigned char cast keeps isspace defined for
// bytes above 127.
std::string trimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

std::string ImageProperties::describe() const
{
    // Text for the debug log only; the orientation appears both at top level and under TIFF.
    std::string text = "{Orientation = " + std::to_string(orientation) + "; TIFF = {Software = " + software +
                       "; DateTime = \"" + dateTime + "\"; Orientation = " + std::to_string(orientation) + "}; Exif = {";
    if (hasLensSerialNumber) text += "LensSerialNumber = \"" + lensSerialNumber + "\"";
    return text + "}}";
}

int exifOrientationForCode(int code)
{
    static const int table[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    // Codes 0 to 7 index the table (code 3 gives 6). Any other code gives 0, which withMetadata
    // leaves out.
    return code >= 0 && code < 8 ? table[code] : 0;
}

ImageProperties makeImageProperties(int orientation, const char* text, int64_t now)
{
    ImageProperties properties;
    properties.orientation = orientation;
    // A negative now means the current time. The stamp uses local time in the EXIF form of 19
    // characters, well inside the 32-byte buffer.
    const std::time_t when = now >= 0 ? std::time_t(now) : std::time(nullptr);
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &local);
    properties.dateTime = stamp;
    // A null text leaves hasLensSerialNumber false, so no lens serial tag is written.
    if (text) {
        properties.hasLensSerialNumber = true;
        properties.lensSerialNumber = text;
    }
    LOG_DEBUG(Engine, "exif %s\n", properties.describe().c_str());
    return properties;
}

Encoding encodingForQuality(int quality)
{
    // Every value other than 101 and 102, negatives included, selects JPEG.
    if (quality == 101) return Encoding::Png;
    if (quality == 102) return Encoding::Tiff;
    return Encoding::Jpeg;
}

// 0 or below becomes 85 and anything above 100 is capped, so 150 gives 100. encodeImage sends 101
// and 102 to PNG and TIFF before this is reached.
int jpegQualityFor(int quality) { return quality <= 0 ? 85 : std::min(quality, 100); }

std::vector<uint8_t> encodeImage(const RgbaImage& image, const ImageProperties& properties, int quality)
{
    // An empty or zero-sized image yields an empty vector, the failure value callers test for.
    if (image.empty() || image.width() <= 0 || image.height() <= 0) return {};
    const std::vector<uint8_t> rgb = rgbBytes(image);
    std::vector<uint8_t> encoded;
    switch (encodingForQuality(quality)) {
    case Encoding::Png: encoded = encodePng(rgb, image.width(), image.height()); break;
    case Encoding::Tiff: encoded = encodeTiff(rgb, image.width(), image.height()); break;
    case Encoding::Jpeg: encoded = encodeJpeg(rgb, image.width(), image.height(), jpegQualityFor(quality)); break;
    }
    // Metadata is added only to a successful encoding.
    if (!encoded.empty()) encoded = withMetadata(encoded, properties);
    LOG_DEBUG(Engine, "data len %lu\n", static_cast<unsigned long>(encoded.size()));
    return encoded;
}

std::string deviceModelName()
{
    // The first line of the DMI product name, trimmed, is preferred. Without one, uname's machine
    // field is used; without that, "unknown".
    std::ifstream file("/sys/class/dmi/id/product_name");
    std::string name;
    if (file) std::getline(file, name);
    name = trimmed(name);
    if (!name.empty()) return name;
    utsname machine{};
    if (::uname(&machine) == 0) return machine.machine;
    return "unknown";
}

int deviceClassForModel(const std::string& name)
{
    std::string lower = name;
    // Lower-cased so that the prefixes match whatever the case.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (startsWith(lower, "ipad")) return 99;
    // Each longer prefix is tested before the shorter one it begins with, since the shorter would
    // also match. One branch excludes a longer variant explicitly. Names matching no prefix give
    // 100.
    if (startsWith(lower, "iphone 4s")) return 98;
    if (startsWith(lower, "iphone 4")) return 97;
    if (startsWith(lower, "iphone 5") && !startsWith(lower, "iphone 5s")) return 99;
    return 100;
}

} // namespace stillimages
