// Look tables: loading, the fade between looks, and the blended table.
#include "gltest.h"
#include "lutblender.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

std::string tempPath(const char* name)
{
    return (std::filesystem::path(std::getenv("LUMETTA_TEMP_DIR")) / name).string();
}

// Writes a table whose every entry is the given colour, or `bytes` bytes of it.
std::string writeLut(const char* name, uint32_t rgba, size_t bytes = BinLutBytes)
{
    const std::string path = tempPath(name);
    std::vector<uint32_t> words(BinLutBytes / 4, rgba);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(words.data(), 1, bytes, f);
    std::fclose(f);
    return path;
}

} // namespace

class Looks : public GLTest {
};

TEST_F(Looks, FadeReachesTheNextLookAndSwaps)
{
    const std::string grey = writeLut("grey.bin", bytes4(100, 100, 100, 255));
    const std::string white = writeLut("white.bin", bytes4(200, 200, 200, 255));
    LutBlender blender(grey.c_str(), grey.c_str());
    EXPECT_TRUE(blender.isDirty());
    blender.render();
    EXPECT_FALSE(blender.isDirty());

    ASSERT_TRUE(blender.setLut(white.c_str()));
    EXPECT_TRUE(blender.isDirty());
    blender.update(0.1f);
    blender.render();
    blender.update(0.1f);
    blender.render();
    EXPECT_NEAR(blender.fade(), 0.8f, 1e-5f);

    // Half-way between the two looks, the blended table is half-way too.
    std::vector<uint32_t> data(BinLutBytes / 4);
    blender.getLutData(data.data());
    EXPECT_NEAR(byteOf(data[5000], 2), 180, 1);   // B, G, R, A order: byte 2 is red

    blender.update(0.1f);   // 1.2: the next look takes over, fade back to 0
    EXPECT_FALSE(blender.isFading());
    EXPECT_EQ(blender.fade(), 0.0f);
    EXPECT_TRUE(blender.isDirty());
    blender.render();
    EXPECT_FALSE(blender.isDirty());
    blender.getLutData(data.data());
    EXPECT_EQ(data[0], bytes4(200, 200, 200, 255));
    EXPECT_EQ(data[BinLutBytes / 4 - 1], bytes4(200, 200, 200, 255));
}

TEST_F(Looks, UnreadableTablesAreRefusedAndChangeNothing)
{
    const std::string grey = writeLut("grey2.bin", bytes4(100, 100, 100, 255));
    const std::string shortFile = writeLut("short.bin", bytes4(1, 2, 3, 4), BinLutBytes - 1);
    const std::string tiny = writeLut("tiny.bin", bytes4(1, 2, 3, 4), 10);
    LutBlender blender(grey.c_str(), grey.c_str());
    blender.render();
    for (const std::string& bad : {shortFile, tiny, tempPath("missing.bin")}) {
        EXPECT_FALSE(blender.setLut(bad.c_str())) << bad;
        EXPECT_FALSE(blender.isFading()) << bad;
        EXPECT_FALSE(blender.isDirty()) << bad;
    }
    LutTexture texture;
    EXPECT_FALSE(texture.load(shortFile.c_str()));
    EXPECT_EQ(texture.texture(), 0u);
    EXPECT_EQ(loadLutImage(shortFile.c_str()), nullptr);
    std::unique_ptr<RgbaImage> image(loadLutImage(grey.c_str()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 32);
    EXPECT_EQ(image->height(), 1024);
}
