/*
 * Tests turning PNG and JPEG bytes into premultiplied RGBA images. It covers Exif orientation,
 * fitting to size limits, area-averaging resampling and the error text for bad input. Fixtures are
 * built in memory with libpng and libjpeg through encodePng and encodeJpeg. Byte-level editors
 * then splice in Exif APP1 segments, rewrite frame sizes or forge chunk lengths to make crafted
 * inputs. Each test feeds bytes through decode, which wraps decodeImageData, or through
 * loadImageFile, then checks sizes, the error text, or pixels read with pixelAt and compared by
 * near. Some results are written to a testing_support output directory so they can be inspected by
 * eye.
 */
#include "imagefile.h"
#include "rgbaimage.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Channels are ints rather than bytes so near can subtract them without wrapping. Fixture builders
// narrow them to uint8_t when writing sample bytes.
struct Rgba {
    int r, g, b, a;
};

// Reads the four bytes of the pixel word in memory order as r, g, b, a instead of shifting the
// uint32_t, so the result follows the byte layout the decoder stores.
Rgba pixelAt(const RgbaImage& image, int x, int y)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&image.at(x, y));
    return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance)
{
    // Every channel must lie within the tolerance on its own, inclusive: with tolerance 1, a red
    // of 127 passes against 128 while 126 fails.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    // Prints both colours and the tolerance so a failing expectation shows how far off each
    // channel was.
    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                         << actual.a << "), expected (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << expected.a << ") +-" << tolerance;
}

// Takes ownership of the raw image pointer returned by decodeImageData. The 4096 defaults match
// the limit most tests decode under, and error may stay null when the test only checks success.
std::unique_ptr<RgbaImage> decode(const Bytes& data, int maxWidth = 4096, int maxHeight = 4096, std::string* error = nullptr)
{
    return std::unique_ptr<RgbaImage>(decodeImageData(data.data(), data.size(), maxWidth, maxHeight, error));
}

// The directory comes from LUMETTA_TEMP_DIR when set, else /tmp. An empty name yields the
// directory itself, which the regular-file test relies on.
std::string tempPath(const char* name)
{
    const char* dir = std::getenv("LUMETTA_TEMP_DIR");
    return (std::filesystem::path(dir ? dir : "/tmp") / name).string();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the calling test carries on
// with a failure recorded. An empty vector still leaves a zero-length file behind.
void writeFile(const std::string& path, const Bytes& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// pitch() is multiplied by 4 to give the row stride in bytes, so it counts 32-bit pixels per row,
// not bytes.
void savePicture(const RgbaImage& image, const std::string& name)
{
    testing_support::writePng(testing_support::outputDir("imagefile") + "/" + name,
                              reinterpret_cast<const uint8_t*>(image.pixels()), image.width(), image.height(),
                              image.pitch() * 4);
}

// --- PNG fixtures -----------------------------------------------------------------------

struct PngSpec {
    // Brace initialisers in the tests are positional, so the member order fixes what each literal
    // means. For example, the palette case fills rows, palette and transparency in that order.
    int width, height, colorType, bitDepth;
    // Below 8 bits several pixels share a byte, as with the 1-bit grey case where 0x80 packs two
    // pixels into one byte.
    Bytes rows = {}; // packed rows as the file stores them
    std::vector<png_color> palette = {};
    Bytes transparency = {};
    Bytes exif = {};
    bool interlaced = false;
};

// libpng write callback: the io pointer is the Bytes vector registered through png_set_write_fn,
// and each block of output is appended to it.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes straight into memory, so there is nothing to flush.
void flushNothing(png_structp) {}

Bytes encodePng(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here. The structures are then freed and an empty
    // vector is returned, which any later decode treats as broken data.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "cannot write the PNG fixture";
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    if (!spec.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(spec.exif.size()), const_cast<png_bytep>(spec.exif.data()));
    png_write_info(png, info);
    // The row length is derived from the data, so rows must hold exactly height rows of equal
    // length: 2 x 1 RGB at 16 bits gives 12 / 1 = 12 bytes per row.
    const size_t rowBytes = spec.rows.size() / size_t(spec.height);
    std::vector<png_bytep> rows(size_t(spec.height));
    // libpng only reads the rows, despite the const_cast. png_write_image also performs the Adam7
    // passes itself when interlacing is on.
    for (int y = 0; y < spec.height; ++y) rows[size_t(y)] = const_cast<png_bytep>(spec.rows.data() + size_t(y) * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes rgbaPng(int w, int h, const std::vector<Rgba>& pixels, const Bytes& exif = {})
{
    // The exif bytes go in the eighth position of the aggregate, after the empty rows, palette and
    // transparency.
    PngSpec spec{w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, exif};
    for (const Rgba& p : pixels) spec.rows.insert(spec.rows.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), uint8_t(p.a)});
    return encodePng(spec);
}

// --- JPEG fixtures ----------------------------------------------------------------------

// Encodes width x height samples of `components` bytes each at quality 100 without chroma
// subsampling, so flat colour areas come back within a few levels.
Bytes encodeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples,
                 bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer as it writes; the copy at the end is followed by
    // std::free of that buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
    // The quality and sampling changes must come after it or the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // Forcing every component to a 1 x 1 sampling factor after the defaults turns off chroma
    // subsampling.
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are taken straight from samples with a stride of width times components bytes, so
        // samples must hold height full rows.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * size_t(width) * size_t(components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes solidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes samples(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < samples.size(); i += 3) {
        samples[i] = r;
        samples[i + 1] = g;
        samples[i + 2] = b;
    }
    return encodeJpeg(width, height, 3, JCS_RGB, samples);
}

// A TIFF block holding one IFD entry: Orientation.
Bytes tiffWithOrientation(int orientation, bool bigEndian)
{
    // Both writers follow the byte order chosen by the header, as TIFF requires for every field
    // after it.
    auto u16 = [&](Bytes& b, unsigned v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](Bytes& b, uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    Bytes t;
    t.insert(t.end(), bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    // The magic number 42, then the first IFD at offset 8, directly after the 8-byte header.
    u16(t, 42);
    u32(t, 8);
    u16(t, 2); // two entries: an unrelated one first
    // Each IFD entry is 12 bytes: tag, type, count and a 4-byte value field. Type 2 with a count
    // of 4 fits the text inline.
    u16(t, 0x010f); // Make, ASCII, 4 bytes inline
    u16(t, 2);
    u32(t, 4);
    t.insert(t.end(), {'A', 'B', 'C', 0});
    // Type 3 is SHORT with a count of 1, so the value sits in the first two bytes of the field.
    // The second entry spans bytes 22 to 33, its type at 24 and its value at 30, which the damage
    // table targets.
    u16(t, 0x0112);
    u16(t, 3);
    u32(t, 1);
    u16(t, unsigned(orientation));
    u16(t, 0);
    // A next-IFD offset of 0 ends the chain; the whole block is 38 bytes long.
    u32(t, 0);
    return t;
}

// Inserts an APP1 Exif segment right after the SOI marker.
Bytes withExif(const Bytes& jpeg, const Bytes& tiff)
{
    // Marker FF E1, two length bytes filled in below, then the Exif identifier with its two
    // padding bytes.
    Bytes segment = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes and the payload but not the marker: a 38-byte
    // TIFF block makes a 48-byte segment whose length field reads 46.
    const size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    Bytes out;
    out.reserve(jpeg.size() + segment.size());
    // Only the two SOI bytes precede the new segment, which puts its length field at offsets 4 and
    // 5 of the result.
    out.push_back(jpeg[0]);
    out.push_back(jpeg[1]);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Stored picture of 32 x 16 with four flat quadrants: red top left, green top right,
// blue bottom left, white bottom right.
const Rgba Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255};

Bytes quadrantJpeg()
{
    // Each quadrant is 16 x 8 pixels, and the boundaries fall on multiples of 8, the JPEG block
    // size, so the flat colours stay clean.
    const int w = 32, h = 16;
    Bytes samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = y < h / 2 ? (x < w / 2 ? Red : Green) : (x < w / 2 ? Blue : White);
            samples.insert(samples.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
        }
    return encodeJpeg(w, h, 3, JCS_RGB, samples);
}

// Where the stored quadrants appear once the picture stands upright: the colours at the
// upright top left, top right, bottom left and bottom right. Taken from where each Exif
// orientation puts the stored first row and first column.
struct OrientationCase {
    int orientation;
    // The size of the upright picture: orientations 5 to 8 swap the stored 32 x 16 into 16 x 32.
    int width, height;
    Rgba topLeft, topRight, bottomLeft, bottomRight;
};

const OrientationCase orientationCases[] = {
    {1, 32, 16, Red, Green, Blue, White},   // row 0 at the top, column 0 at the left
    {2, 32, 16, Green, Red, White, Blue},   // row 0 top, column 0 right
    {3, 32, 16, White, Blue, Green, Red},   // row 0 bottom, column 0 right
    {4, 32, 16, Blue, White, Red, Green},   // row 0 bottom, column 0 left
    {5, 16, 32, Red, Blue, Green, White},   // row 0 left, column 0 top
    {6, 16, 32, Blue, Red, White, Green},   // row 0 right, column 0 top
    {7, 16, 32, White, Green, Blue, Red},   // row 0 right, column 0 bottom
    {8, 16, 32, Green, White, Red, Blue},   // row 0 left, column 0 bottom
};

void expectCorners(const RgbaImage& image, const OrientationCase& c)
{
    // An ASSERT here leaves only this helper, but the test is still marked as failed.
    ASSERT_EQ(image.width(), c.width) << "orientation " << c.orientation;
    ASSERT_EQ(image.height(), c.height) << "orientation " << c.orientation;
    // Sample well inside each quadrant, away from the edges between them.
    const int qx = c.width / 4, qy = c.height / 4;
    EXPECT_TRUE(near(pixelAt(image, qx, qy), c.topLeft, 8)) << "top left, orientation " << c.orientation;
    EXPECT_TRUE(near(pixelAt(image, c.width - 1 - qx, qy), c.topRight, 8)) << "top right, orientation " << c.orientation;
    EXPECT_TRUE(near(pixelAt(image, qx, c.height - 1 - qy), c.bottomLeft, 8)) << "bottom left, orientation " << c.orientation;
    EXPECT_TRUE(near(pixelAt(image, c.width - 1 - qx, c.height - 1 - qy), c.bottomRight, 8))
        << "bottom right, orientation " << c.orientation;
}


// Sets a PNG's IHDR size and mends the chunk's checksum.
Bytes withPngSize(Bytes png, uint32_t w, uint32_t h)
{
    // In the PNG layout the 8-byte signature comes first, then the IHDR length and type, so width
    // occupies bytes 16 to 19 and height bytes 20 to 23, both big-endian.
    for (int i = 0; i < 4; ++i) {
        png[size_t(16 + i)] = uint8_t(w >> (24 - 8 * i));
        png[size_t(20 + i)] = uint8_t(h >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12. It is stored
    // at 29 to 32 so libpng accepts the chunk and the size check is what fails.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// Sets the size in a JPEG's first frame header (baseline or progressive).
Bytes withJpegSize(Bytes jpeg, unsigned w, unsigned h)
{
    // SOF0 and SOF2 segments hold marker, length and precision, then height and width, hence
    // offsets 5 to 8. The bound keeps i + 8 inside the data, and only the first frame header is
    // changed.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            break;
        }
    return jpeg;
}

// A progressive 64 x 64 JPEG, for the coefficient buffer a large size would need.
Bytes progressiveJpeg()
{
    Bytes samples(size_t(64) * 64 * 3);
    // i * 7 wraps modulo 256, giving varied samples so the progressive scans carry real
    // coefficients.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    return encodeJpeg(64, 64, 3, JCS_RGB, samples, true);
}

// A PNG with a chunk before its image data whose length field claims `length` bytes.
Bytes withHugeChunk(const Bytes& png, const char* type, uint32_t length)
{
    // 33 bytes are the 8-byte signature plus IHDR's length, type, 13 data bytes and CRC.
    Bytes out(png.begin(), png.begin() + 33);   // signature and IHDR
    out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), type, type + 4);
    // Only 400 bytes follow, with no CRC and no IEND, so the stream ends far before the claimed
    // length.
    out.insert(out.end(), 400, 0x4d);
    return out;
}

} // namespace

TEST(ImageFile, PngColourTypesBecomePremultipliedRgba)
{
    struct Case {
        const char* what;
        PngSpec spec;
        Rgba first, second;
    };
    // Expected colours are premultiplied. rgba 200, 100, 50 at alpha 128 gives about 100, 50, 25,
    // and grey 200 at alpha 64 gives 50. tRNS lists only palette entry 0, so entry 1 stays opaque.
    // At 16 bits the high byte is kept, so 0x8080 reads as 128. The tolerance of 1 absorbs
    // rounding.
    std::vector<Case> cases = {
        {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 10, 20, 30}}, {255, 0, 0, 255}, {10, 20, 30, 255}},
        {"rgba", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 50, 128, 255, 255, 255, 0}}, {100, 50, 25, 128}, {0, 0, 0, 0}},
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {77, 255}}, {77, 77, 77, 255}, {255, 255, 255, 255}},
        {"grey 1 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}}, {255, 255, 255, 255}, {0, 0, 0, 255}},
        {"grey alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 64, 100, 255}}, {50, 50, 50, 64}, {100, 100, 100, 255}},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{250, 120, 60}, {10, 20, 30}}, {128}},
         {125, 60, 30, 128}, {10, 20, 30, 255}},
        {"rgb 16 bit", {2, 1, PNG_COLOR_TYPE_RGB, 16, {0x80, 0x80, 0, 0, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}},
         {128, 0, 255, 255}, {0x12, 0x56, 0x9a, 255}},
        {"rgba 16 bit", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0xff, 0xff}},
         {128, 128, 128, 128}, {0, 0, 0, 255}},
    };
    for (Case& c : cases) {
        std::string error;
        std::unique_ptr<RgbaImage> image = decode(encodePng(c.spec), 4096, 4096, &error);
        ASSERT_TRUE(image) << c.what << ": " << error;
        ASSERT_EQ(image->width(), 2) << c.what;
        ASSERT_EQ(image->height(), 1) << c.what;
        EXPECT_TRUE(near(pixelAt(*image, 0, 0), c.first, 1)) << c.what;
        EXPECT_TRUE(near(pixelAt(*image, 1, 0), c.second, 1)) << c.what;
    }
}

TEST(ImageFile, InterlacedPngIsReadWhole)
{
    // Odd sizes, 9 x 7, leave partial Adam7 blocks at the right and bottom edges. PNG is lossless,
    // so the loop below demands exact values.
    PngSpec spec{9, 7, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, true};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) spec.rows.insert(spec.rows.end(), {uint8_t(x * 20), uint8_t(y * 30), 7});
    std::unique_ptr<RgbaImage> image = decode(encodePng(spec));
    ASSERT_TRUE(image);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_TRUE(near(pixelAt(*image, x, y), {x * 20, y * 30, 7, 255}, 0)) << x << "," << y;
}

TEST(ImageFile, JpegExifOrientationsStandUpright)
{
    const Bytes stored = quadrantJpeg();
    for (const OrientationCase& c : orientationCases) {
        // Both byte orders must give the same picture. Only the big-endian result is saved, so
        // each orientation writes one file.
        for (bool bigEndian : {false, true}) {
            std::string error;
            std::unique_ptr<RgbaImage> image = decode(withExif(stored, tiffWithOrientation(c.orientation, bigEndian)), 4096, 4096, &error);
            ASSERT_TRUE(image) << error;
            expectCorners(*image, c);
            if (bigEndian) savePicture(*image, "orientation-" + std::to_string(c.orientation) + ".png");
        }
    }
}

TEST(ImageFile, PngExifChunkIsHonoured)
{
    std::vector<Rgba> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) pixels.push_back(y < 8 ? (x < 16 ? Red : Green) : (x < 16 ? Blue : White));
    // Index 5 is checked to be orientation 6 so a reordered table fails here rather than comparing
    // the wrong corners.
    const OrientationCase& right = orientationCases[5];
    ASSERT_EQ(right.orientation, 6);
    std::unique_ptr<RgbaImage> image = decode(rgbaPng(32, 16, pixels, tiffWithOrientation(6, true)));
    ASSERT_TRUE(image);
    expectCorners(*image, right);
}

TEST(ImageFile, OrientImageMovesEveryPixel)
{
    // A 3 x 2 picture whose pixels are numbered; each orientation's upright picture
    // lists the numbers it must hold, row by row.
    RgbaImage stored(3, 2);
    // Each pixel word holds its own index, so the upright result shows exactly where every stored
    // pixel landed. For 6, the first upright row is stored column 0 read upwards: 3, 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) stored.at(x, y) = uint32_t(y * 3 + x);
    // stored:  0 1 2
    //          3 4 5
    const std::vector<std::vector<uint32_t>> expected = {
        {0, 1, 2, 3, 4, 5},  // 1
        {2, 1, 0, 5, 4, 3},  // 2
        {5, 4, 3, 2, 1, 0},  // 3
        {3, 4, 5, 0, 1, 2},  // 4
        {0, 3, 1, 4, 2, 5},  // 5: transposed
        {3, 0, 4, 1, 5, 2},  // 6: turned clockwise
        {5, 2, 4, 1, 3, 0},  // 7
        {2, 5, 1, 4, 0, 3},  // 8: turned anticlockwise
    };
    for (int o = 1; o <= 8; ++o) {
        std::unique_ptr<RgbaImage> upright(orientImage(stored, o));
        // Orientations 5 to 8 swap the axes, so the 3 x 2 picture becomes 2 x 3.
        const bool turned = o >= 5;
        ASSERT_EQ(upright->width(), turned ? 2 : 3);
        ASSERT_EQ(upright->height(), turned ? 3 : 2);
        std::vector<uint32_t> got;
        for (int y = 0; y < upright->height(); ++y)
            for (int x = 0; x < upright->width(); ++x) got.push_back(upright->at(x, y));
        EXPECT_EQ(got, expected[size_t(o - 1)]) << "orientation " << o;
    }
}

TEST(ImageFile, ExifReaderSurvivesMalformedBlocks)
{
    EXPECT_EQ(readTiffOrientation(tiffWithOrientation(6, false).data(), tiffWithOrientation(6, false).size()), 6);
    EXPECT_EQ(readTiffOrientation(tiffWithOrientation(8, true).data(), tiffWithOrientation(8, true).size()), 8);

    const Bytes good = tiffWithOrientation(3, false);
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offsets follow the 38-byte little-endian block: 0xf0 at 4 points the IFD at byte 240, and
    // 0x40 at 8 claims 64 entries of 12 bytes. Type 4 at 24 makes Orientation a LONG, and 0 and 9
    // lie outside 1 to 8. Each must fall back to 1.
    const Damage damages[] = {
        {"bad byte order", 0, 'X'},
        {"bad magic number", 2, 43},
        {"IFD offset beyond the block", 4, 0xf0},
        {"entry count beyond the block", 8, 0x40},
        {"orientation of type LONG", 24, 4},
        {"orientation value 9", 30, 9},
        {"orientation value 0", 30, 0},
    };
    for (const Damage& d : damages) {
        Bytes bad = good;
        bad[d.offset] = d.value;
        EXPECT_EQ(readTiffOrientation(bad.data(), bad.size()), 1) << d.what;
    }
    // The Orientation entry ends at byte 34, so any length from 34 on still finds it. The missing
    // next-IFD offset is not needed.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(readTiffOrientation(good.data(), cut), cut >= 34 ? 3 : 1) << "cut at " << cut;
    // A null pointer with a non-zero size still reports the default orientation 1.
    EXPECT_EQ(readTiffOrientation(nullptr, 100), 1);

    // A JPEG whose APP1 segment claims more bytes than the file holds.
    Bytes jpeg = withExif(solidJpeg(8, 8, 1, 2, 3), tiffWithOrientation(6, false));
    EXPECT_EQ(readJpegOrientation(jpeg.data(), jpeg.size()), 6);
    // Offset 4 is the high byte of the APP1 length: 46 becomes 0xff2e, far beyond the 8 x 8 file,
    // so the reader gives 1.
    jpeg[4] = 0xff;
    EXPECT_EQ(readJpegOrientation(jpeg.data(), jpeg.size()), 1);
    // Three bytes hold SOI and part of a marker, too short for any segment.
    EXPECT_EQ(readJpegOrientation(jpeg.data(), 3), 1);
}

TEST(ImageFile, FitScaleFollowsTheLimits)
{
    struct Case {
        int w, h, maxW, maxH, outW, outH;
    };
    // Fitting keeps the aspect ratio and truncates: 3000 x 4096 / 5000 is 2457.6, giving 2457. A
    // limit of 0 leaves that axis free. The tighter limit wins, so 1000 x 1000 into 300 x 200
    // gives 200 x 200. 1000 x 1 into 10 x 10 truncates the height to 0.
    const Case cases[] = {
        {5000, 3000, 4096, 4096, 4096, 2457}, {3000, 5000, 4096, 4096, 2457, 4096}, {4096, 4096, 4096, 4096, 4096, 4096},
        {100, 50, 4096, 4096, 100, 50},       {100, 50, 0, 0, 100, 50},             {8192, 100, 4096, 0, 4096, 50},
        {100, 8192, 0, 4096, 50, 4096},       {1000, 1000, 300, 200, 200, 200},     {1000, 1, 10, 10, 10, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        fittedSize(c.w, c.h, c.maxW, c.maxH, &w, &h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
    int W = 0, H = 0;
    // For OrientationRight the upright size swaps width and height.
    uprightSize(3000, 5000, OrientationRight, &W, &H);
    EXPECT_EQ(W, 5000);
    EXPECT_EQ(H, 3000);
}

TEST(ImageFile, LargePhotosAreFittedInto4096)
{
    std::string error;
    std::unique_ptr<RgbaImage> wide = decode(solidJpeg(5000, 3000, 200, 150, 100), 4096, 4096, &error);
    ASSERT_TRUE(wide) << error;
    EXPECT_EQ(wide->width(), 4096);
    EXPECT_EQ(wide->height(), 2457);
    EXPECT_TRUE(near(pixelAt(*wide, 0, 0), {200, 150, 100, 255}, 2));
    // The far corner, 4095 x 2456, is checked too, so resampling fills the whole output and not
    // just its start.
    EXPECT_TRUE(near(pixelAt(*wide, 4095, 2456), {200, 150, 100, 255}, 2));

    // Stored 3000 x 5000 and turned right: upright 5000 x 3000, then fitted.
    std::unique_ptr<RgbaImage> turned =
        decode(withExif(solidJpeg(3000, 5000, 90, 90, 90), tiffWithOrientation(OrientationRight, false)), 4096, 4096, &error);
    ASSERT_TRUE(turned) << error;
    EXPECT_EQ(turned->width(), 4096);
    EXPECT_EQ(turned->height(), 2457);
}

TEST(ImageFile, ShrinkingAveragesAreas)
{
    // A picture whose left half is red and right half blue keeps its halves when the
    // decoder reduces it (an eighth of 2000 x 1000 still covers 250 x 125).
    const int w = 2000, h = 1000;
    Bytes samples(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &samples[(size_t(y) * w + x) * 3];
            p[0] = x < w / 2 ? 230 : 20;
            p[1] = 40;
            p[2] = x < w / 2 ? 20 : 230;
        }
    // 2000 / 250 = 8 limits the width and 1000 / 8 gives 125, so the red half ends after column
    // 124.
    std::unique_ptr<RgbaImage> image = decode(encodeJpeg(w, h, 3, JCS_RGB, samples), 250, 250);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 250);
    EXPECT_EQ(image->height(), 125);
    EXPECT_TRUE(near(pixelAt(*image, 60, 60), {230, 40, 20, 255}, 4));
    EXPECT_TRUE(near(pixelAt(*image, 190, 60), {20, 40, 230, 255}, 4));
    // Columns 124 and 125 straddle the colour boundary, so the looser tolerance of 6 still demands
    // no visible blend across it.
    EXPECT_TRUE(near(pixelAt(*image, 124, 60), {230, 40, 20, 255}, 6)); // the edge stays sharp
    EXPECT_TRUE(near(pixelAt(*image, 125, 60), {20, 40, 230, 255}, 6));

    // Exact area averages: 4 -> 2 halves, 3 -> 2 weighs the middle pixel half to each side.
    RgbaImage row(4, 1);
    const uint8_t values[4] = {0, 100, 200, 250};
    // 0xff in the top byte and the value in the low byte. pixelAt reads the low byte as r.
    for (int x = 0; x < 4; ++x) row.at(x, 0) = 0xff000000u | values[x];
    std::unique_ptr<RgbaImage> half(resampleImage(row, 2, 1));
    // 4 -> 2: (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225.
    EXPECT_EQ(pixelAt(*half, 0, 0).r, 50);
    EXPECT_EQ(pixelAt(*half, 1, 0).r, 225);
    RgbaImage three(3, 1);
    three.at(0, 0) = 0xff000000u | 30;
    three.at(1, 0) = 0xff000000u | 90;
    three.at(2, 0) = 0xff000000u | 150;
    std::unique_ptr<RgbaImage> two(resampleImage(three, 2, 1));
    EXPECT_EQ(pixelAt(*two, 0, 0).r, 50);  // (30 + 0.5 * 90) / 1.5
    EXPECT_EQ(pixelAt(*two, 1, 0).r, 130); // (0.5 * 90 + 150) / 1.5
    // Every input alpha is 255, and averaging must keep it exactly 255.
    EXPECT_EQ(pixelAt(*two, 1, 0).a, 255);
}

TEST(ImageFile, GreyAndCmykJpegs)
{
    // A single-component grey JPEG of 64 bytes of 140 must expand to equal r, g and b.
    std::unique_ptr<RgbaImage> grey = decode(encodeJpeg(8, 8, 1, JCS_GRAYSCALE, Bytes(64, 140)));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(near(pixelAt(*grey, 3, 3), {140, 140, 140, 255}, 1));

    // libjpeg marks CMYK files as Adobe's, whose samples are stored inverted: these
    // bytes are no cyan, full magenta, full yellow, no black, that is red.
    Bytes cmyk;
    // Each pixel takes four bytes, one per CMYK component.
    for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
    std::string error;
    std::unique_ptr<RgbaImage> red = decode(encodeJpeg(8, 8, 4, JCS_CMYK, cmyk), 4096, 4096, &error);
    ASSERT_TRUE(red) << error;
    EXPECT_TRUE(near(pixelAt(*red, 4, 4), {255, 0, 0, 255}, 3));
}

TEST(ImageFile, BrokenDataFailsWithAReason)
{
    const Bytes png = rgbaPng(16, 16, std::vector<Rgba>(256, Rgba{1, 2, 3, 255}));
    const Bytes jpeg = quadrantJpeg();

    Bytes badCrc = png;
    // The last 12 bytes are IEND, so 20 from the end lands before it.
    badCrc[badCrc.size() - 20] ^= 0x55; // inside the image data chunk

    // IHDR rewritten to 40000 x 10 with a valid checksum: refused before any allocation.
    Bytes hugePng = png;
    // The width becomes 0x00009c40 (40000) and the height 10. The CRC is recomputed in the same
    // way as withPngSize so the size check is what refuses the file.
    hugePng[16] = 0;
    hugePng[17] = 0;
    hugePng[18] = 40000 >> 8;
    hugePng[19] = 40000 & 0xff;
    hugePng[20] = hugePng[21] = hugePng[22] = 0;
    hugePng[23] = 10;
    const uLong crc = crc32(0, hugePng.data() + 12, 17);
    for (int i = 0; i < 4; ++i) hugePng[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));

    // The frame header rewritten to 25000 x 25000 (625 million pixels).
    Bytes hugeJpeg = jpeg;
    // quadrantJpeg is baseline, so only SOF0 is searched. Height and width both get 25000.
    for (size_t i = 2; i + 9 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0) {
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 25000 >> 8;
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 25000 & 0xff;
            break;
        }

    // A busy picture, so that its scan data is long enough to cut and damage.
    Bytes noise(size_t(64) * 64 * 3);
    // Scrambled sample values compress poorly, which keeps the entropy-coded scan long.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    const Bytes busy = encodeJpeg(64, 64, 3, JCS_RGB, noise);
    size_t scan = 0;
    // Finds the first SOS marker, FF DA. The cut and the damage land halfway between it and the
    // end, inside the scan data.
    for (size_t i = 2; i + 1 < busy.size() && !scan; ++i)
        if (busy[i] == 0xff && busy[i + 1] == 0xda) scan = i;
    ASSERT_GT(scan, 0u);
    const size_t middle = scan + (busy.size() - scan) / 2;
    Bytes cutWithEnd(busy.begin(), busy.begin() + long(middle));
    // FF D9 is the end marker.
    cutWithEnd.insert(cutWithEnd.end(), {0xff, 0xd9});
    Bytes damagedJpeg = busy;
    for (size_t i = middle; i < middle + 8; ++i) damagedJpeg[i] = i % 2 ? 0xff : 0xd3;   // stray restart markers
    struct Case {
        const char* what;
        Bytes data;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"unknown format", Bytes(100, 0x42), "unsupported"},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8), "PNG"},
        {"PNG cut in half", Bytes(png.begin(), png.begin() + png.size() / 2), "PNG"},
        {"PNG with a damaged checksum", badCrc, "PNG"},
        {"PNG too large", hugePng, "too large"},
        {"JPEG markers only", Bytes(jpeg.begin(), jpeg.begin() + 3), "JPEG"},
        {"JPEG header without data", Bytes(jpeg.begin(), jpeg.begin() + 200), "JPEG"},
        {"JPEG cut short", Bytes(jpeg.begin(), jpeg.end() - jpeg.size() / 3), "truncated"},
        {"JPEG too large", hugeJpeg, "too large"},
        // Small files that state sizes they cannot hold.
        {"69-byte PNG stating 20000 x 20000", withPngSize(rgbaPng(1, 1, {Red}), 20000, 20000), "too small"},
        {"progressive JPEG stating 20000 x 20000", withJpegSize(progressiveJpeg(), 20000, 20000), "too small"},
        // A cut file with an end marker put back is still cut.
        {"JPEG cut short, end marker appended", cutWithEnd, "truncated"},
        {"PNG with an eXIf chunk stating 1 GiB", withHugeChunk(png, "eXIf", 0x3ffffff0u), "PNG"},
        {"JPEG with damaged entropy data", damagedJpeg, "damaged"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::unique_ptr<RgbaImage> image = decode(c.data, 4096, 4096, &error);
        // Each case must fail, and the error must contain its reason substring, not merely be
        // non-empty.
        EXPECT_FALSE(image) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ImageFile, LoadsFilesAndReportsMissingOnes)
{
    std::string error;
    std::unique_ptr<RgbaImage> portrait(loadImageFile(testing_support::portraitPath().c_str(), 4096, 4096, &error));
    ASSERT_TRUE(portrait) << error;
    // The fixture portrait is 512 x 512.
    EXPECT_EQ(portrait->width(), 512);
    EXPECT_EQ(portrait->height(), 512);

    std::unique_ptr<RgbaImage> small(loadImageFile(testing_support::portraitPath().c_str(), 200, 100, &error));
    ASSERT_TRUE(small) << error;
    // Limits 200 x 100: the height limit binds, so the square portrait comes out 100 x 100.
    EXPECT_EQ(small->width(), 100);
    EXPECT_EQ(small->height(), 100);
    savePicture(*small, "portrait-100.png");

    const std::string jpegPath = tempPath("turned.jpg");
    writeFile(jpegPath, withExif(quadrantJpeg(), tiffWithOrientation(8, false)));
    std::unique_ptr<RgbaImage> turned(loadImageFile(jpegPath.c_str(), 4096, 4096, &error));
    ASSERT_TRUE(turned) << error;
    // Orientation 8 read from a file must match the in-memory case at index 7.
    expectCorners(*turned, orientationCases[7]);

    const std::string emptyPath = tempPath("empty.png");
    writeFile(emptyPath, {});
    EXPECT_EQ(loadImageFile(emptyPath.c_str(), 4096, 4096, &error), nullptr);
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
    EXPECT_EQ(loadImageFile("/nonexistent/photo.jpg", 4096, 4096, &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // A null path with a null error pointer returns null.
    EXPECT_EQ(loadImageFile(nullptr, 4096, 4096, nullptr), nullptr);
}

TEST(ImageFile, OnlyRegularFilesAreRead)
{
    // A FIFO with no writer would block a plain open for ever; a directory reads as nothing.
    const std::string fifo = tempPath("photo.fifo");
    // mkfifo fails if the path exists, so any FIFO left by an earlier run is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // tempPath("") names the temporary directory itself, the second non-regular path.
    for (const std::string& path : {fifo, tempPath("")}) {
        std::string error;
        EXPECT_EQ(loadImageFile(path.c_str(), 4096, 4096, &error), nullptr) << path;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    std::remove(fifo.c_str());
}
