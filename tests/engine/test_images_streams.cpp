// CPU images, byte streams and the TGA reader.
#include "gltest.h"
#include "tstream.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Files go in the folder named by LUMETTA_TEMP_DIR.
std::string tempFile(const char* name)
{
    return (std::filesystem::path(std::getenv("LUMETTA_TEMP_DIR")) / name).string();
}

// On a failed open, ASSERT_NE returns from this helper only; the caller goes on.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds the 18-byte TGA header: ID length, colour-map type and image type, then nine zero bytes
// (colour-map spec and origin), width and height low byte first, bits per pixel and a zero
// descriptor (rows bottom-up).
std::vector<uint8_t> tgaHeader(int type, int colorMapType, int w, int h, int bpp, int idLength = 0)
{
    return {uint8_t(idLength), uint8_t(colorMapType), uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0,
            uint8_t(w & 255), uint8_t(w >> 8), uint8_t(h & 255), uint8_t(h >> 8), uint8_t(bpp), 0};
}

// Every call overwrites the same t.tga, so each read sees only its own bytes.
bool readTga(const std::vector<uint8_t>& bytes, RgbaImage& image)
{
    const std::string path = tempFile("t.tga");
    writeBytes(path, bytes);
    STDFileStream stream(std::fopen(path.c_str(), "rb"), true);
    return image.readTGA(stream);
}

} // namespace

TEST(RgbaImage, ResizeKeepsOrDiscardsAndFlipsRedBlue)
{
    RgbaImage image(4, 3);
    // bytes4 builds a pixel from its four bytes in memory order.
    image.fill(bytes4(1, 2, 3, 4));
    uint32_t* before = image.pixels();
    image.resize(4, 3);
    // A resize to the same size keeps the same buffer.
    EXPECT_EQ(image.pixels(), before);
    EXPECT_EQ(image.at(3, 2), bytes4(1, 2, 3, 4));
    image.flipRB();
    // flipRB swaps bytes 0 and 2 of each pixel.
    EXPECT_EQ(image.at(0, 0), bytes4(3, 2, 1, 4));
    // A zero width empties the image even with a height of 5.
    image.resize(0, 5);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.width(), 0);
}

TEST(RgbaImage, SampleBilinearInterpolatesAndClamps)
{
    RgbaImage image(5, 1);
    image.fill(0);
    image.at(3, 0) = bytes4(0, 0, 0, 0);
    image.at(4, 0) = bytes4(200, 0, 0, 0);
    // Coordinates are fixed point at 16384 per pixel: 3 x 16384 + 8192 is x = 3.5, halfway between
    // 0 and 200, giving 100.
    EXPECT_EQ(byteOf(image.sampleBilinear(3 * 16384 + 8192, 0), 0), 100);
    // Exactly on pixel 4 gives its value, 200.
    EXPECT_EQ(byteOf(image.sampleBilinear(4 * 16384, 0), 0), 200);
    // Far past the right edge and above the top clamps to pixel (4, 0).
    EXPECT_EQ(byteOf(image.sampleBilinear(40 * 16384, -5), 0), 200);
}

TEST(TStream, ModesAndSize)
{
    const std::string path = tempFile("stream.bin");
    {
        // A stream opened for writing reads nothing.
        STDFileStream out(std::fopen(path.c_str(), "wb"), false);
        EXPECT_EQ(out.write("abcdef", 6), 6);
        char buffer[4];
        EXPECT_EQ(out.read(buffer, 4), 0);
        out.writeByte('g');
        EXPECT_EQ(out.size(), 7);   // and rewinds: a later write would land at the start
    }
    STDFileStream in(std::fopen(path.c_str(), "rb"), true);
    // A stream opened for reading writes nothing.
    EXPECT_EQ(in.write("x", 1), 0);
    EXPECT_EQ(in.size(), 7);
    char buffer[8] = {0};
    // Asked for 8 bytes, it returns the 7 there; the zeroed buffer keeps the string terminated.
    EXPECT_EQ(in.read(buffer, 8), 7);
    EXPECT_STREQ(buffer, "abcdefg");

    // A stream with no file reads nothing and has size 0.
    STDFileStream none(nullptr, true);
    EXPECT_EQ(none.read(buffer, 4), 0);
    EXPECT_EQ(none.size(), 0);
}

TEST(RgbaImage, ReadTgaAcceptsTrueColourBottomUp)
{
    // 2 x 2, 32 bits: the first row stored is the bottom row; bytes stay B, G, R, A.
    std::vector<uint8_t> file = tgaHeader(2, 0, 2, 2, 32);
    // Four B, G, R, A pixels, the bottom row first.
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    file.insert(file.end(), rows, rows + 16);
    RgbaImage image;
    ASSERT_TRUE(readTga(file, image));
    // The first pixel stored lands at (0, 1), the bottom-left, with its bytes unchanged.
    EXPECT_EQ(image.at(0, 1), bytes4(1, 2, 3, 4));
    // The last pixel stored lands at (1, 0), the top-right.
    EXPECT_EQ(image.at(1, 0), bytes4(13, 14, 15, 16));

    // 24 bits with a 3-byte ID, which is skipped; the pixel gains alpha 255.
    std::vector<uint8_t> file24 = tgaHeader(2, 0, 1, 1, 24, 3);
    const uint8_t rest[] = {'i', 'd', '!', 9, 8, 7};
    file24.insert(file24.end(), rest, rest + 6);
    ASSERT_TRUE(readTga(file24, image));
    EXPECT_EQ(image.at(0, 0), bytes4(9, 8, 7, 255));
}

TEST(RgbaImage, ReadTgaSkipsLongIdsAndHonoursTopDownRows)
{
    // An ID of 200 bytes (more than a signed byte holds) is skipped, not read as pixels.
    std::vector<uint8_t> file = tgaHeader(2, 0, 1, 1, 24, 200);
    // 200 ID bytes followed by the one pixel.
    file.insert(file.end(), 200, 'x');
    file.insert(file.end(), {9, 8, 7});
    RgbaImage image;
    ASSERT_TRUE(readTga(file, image));
    EXPECT_EQ(image.at(0, 0), bytes4(9, 8, 7, 255));

    // Descriptor bit 5: the first row stored is the top row.
    std::vector<uint8_t> topDown = tgaHeader(2, 0, 1, 2, 24);
    // Byte 17 is the descriptor; 0x20 sets bit 5.
    topDown[17] = 0x20;
    topDown.insert(topDown.end(), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(readTga(topDown, image));
    EXPECT_EQ(image.at(0, 0), bytes4(1, 2, 3, 255));
    EXPECT_EQ(image.at(0, 1), bytes4(4, 5, 6, 255));
}

TEST(RgbaImage, ReadTgaRefusesWhatItCannotHonour)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Refused cases: run-length (type 10), colour-mapped (type 1), grey (type 3), 16 bits per
    // pixel, zero width, width 0xffff, 100 x 100 x 4 = 40000 pixel bytes with only 1000 given, and
    // a 5-byte header.
    std::vector<uint8_t> rle = tgaHeader(10, 0, 1, 1, 32);
    rle.resize(rle.size() + 8, 0);
    std::vector<uint8_t> mapped = tgaHeader(1, 1, 1, 1, 8);
    mapped.resize(mapped.size() + 8, 0);
    std::vector<uint8_t> grey = tgaHeader(3, 0, 1, 1, 8);
    grey.push_back(0);
    std::vector<uint8_t> bits16 = tgaHeader(2, 0, 1, 1, 16);
    bits16.resize(bits16.size() + 2, 0);
    std::vector<uint8_t> zero = tgaHeader(2, 0, 0, 4, 32);
    std::vector<uint8_t> negative = tgaHeader(2, 0, 0xffff, 4, 32);
    std::vector<uint8_t> truncated = tgaHeader(2, 0, 100, 100, 32);
    truncated.resize(truncated.size() + 1000, 0);
    std::vector<uint8_t> shortHeader = {0, 0, 2, 0, 0};
    const Case cases[] = {{"run-length", rle},       {"colour map", mapped}, {"grey", grey},
                          {"16 bits", bits16},       {"zero width", zero},  {"negative width", negative},
                          {"truncated rows", truncated}, {"short header", shortHeader}};
    for (const Case& c : cases) {
        RgbaImage image;
        EXPECT_FALSE(readTga(c.bytes, image)) << c.what;
        // A refused file leaves the image empty.
        EXPECT_TRUE(image.empty()) << c.what;
    }
}
