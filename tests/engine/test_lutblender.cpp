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

// The screen leaves the table out while the blended table maps every colour to itself; that
// holds only while its bytes are the identity's, which the formula of the identity table
// (entry i = round(i x 255 / 31)) checks here, byte for byte.
TEST_F(Looks, TheBlendedTableIsTheIdentityOnlyWhileEveryTableItBlendsIsTheIdentity)
{
    const std::string straight = "assets/luts/straight.binlut.bin";   // the bundle's plain look
    auto identityBytes = [](const std::vector<uint32_t>& table) {
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t texel = table[size_t(y * 32 + x)];   // B, G, R, A
                const int want[3] = {((y / 32) * 255 + 15) / 31, ((y % 32) * 255 + 15) / 31, (x * 255 + 15) / 31};
                for (int k = 0; k < 3; ++k)
                    if (byteOf(texel, k) != want[k]) return false;
            }
        return true;
    };
    std::vector<uint32_t> data(BinLutBytes / 4);

    LutBlender blender(straight.c_str(), straight.c_str());
    blender.render();
    EXPECT_TRUE(blender.isIdentity());
    blender.getLutData(data.data());
    EXPECT_TRUE(identityBytes(data));

    // A look: not the identity while it fades in, nor once it is shown.
    const std::string grey = writeLut("grey3.bin", bytes4(100, 100, 100, 255));
    ASSERT_TRUE(blender.setLut(grey.c_str()));
    EXPECT_FALSE(blender.isIdentity());
    for (int i = 0; i < 5; ++i) blender.update(0.1f);
    blender.render();
    EXPECT_FALSE(blender.isFading());
    EXPECT_FALSE(blender.isIdentity());

    // Back to the plain look: the identity again once the fade is over, byte for byte.
    ASSERT_TRUE(blender.setLut(straight.c_str()));
    blender.update(0.1f);
    blender.render();
    EXPECT_FALSE(blender.isIdentity());
    for (int i = 0; i < 5; ++i) blender.update(0.1f);
    blender.render();
    EXPECT_TRUE(blender.isIdentity());
    blender.getLutData(data.data());
    EXPECT_TRUE(identityBytes(data));

    // One entry off by one level is not the identity.
    std::unique_ptr<RgbaImage> nearly(loadLutImage(straight.c_str()));
    ASSERT_NE(nearly, nullptr);
    nearly->at(7, 300) += 1;   // red of the entry (7, 300) one level up
    LutTexture table;
    ASSERT_TRUE(table.load(*nearly));
    EXPECT_FALSE(table.isIdentity());
    LutTexture plain;
    plain.loadIdentity();
    EXPECT_TRUE(plain.isIdentity());
}
