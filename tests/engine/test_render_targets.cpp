// Render targets: the CPU mirror's byte order and pitch, rectangle locks, FboRecords.
#include "blitter.h"
#include "gltest.h"
#include "mirroredfbo.h"
#include "tstream.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

class RenderTargets : public GLTest {
};

TEST_F(RenderTargets, LockShowsBgraAndUnlockUploads)
{
    // 13 pixels of 4 bytes need a padded row.
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(13, 5));
    auto* mirrored = dynamic_cast<MirroredFbo*>(target.get());
    ASSERT_NE(mirrored, nullptr);
    EXPECT_GT(mirrored->strideBytes(), 13 * 4);

    // Draw a known RGBA texel colour through the GL, then look at the CPU bytes.
    RgbaImage red(4, 4);
    red.fill(bytes4(250, 20, 10, 255));   // R, G, B, A in memory
    GLuint texture = createTextureFromImage(red, GL_CLAMP_TO_EDGE);
    target->saveBinding();
    target->bind(false);
    Blitter* copy = Platform::get()->defaultBlitter();
    copy->begin(1, 1, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    copy->draw(Affine2D::identity());
    target->restoreBinding();
    glDeleteTextures(1, &texture);

    target->lock();
    RgbaImage view = target->referWithImage();
    EXPECT_EQ(view.pitch() * 4, mirrored->strideBytes());
    EXPECT_EQ(view.at(12, 4), bytes4(10, 20, 250, 255));   // B, G, R, A
    view.at(3, 2) = bytes4(1, 2, 3, 4);
    target->unlock();

    // The write reached the GPU: a plain read through the GL sees R, G, B, A.
    GLint previous;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    uint8_t px[4];
    glReadPixels(3, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    EXPECT_EQ(px[0], 3);
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[2], 1);
    EXPECT_EQ(px[3], 4);
}

TEST_F(RenderTargets, ReadOnlyAndRectangleLocks)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(20, 10));
    std::vector<uint32_t> words(200);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i) | 0xff000000u;
    writeTarget(target.get(), words);

    // A read-only lock that scribbles on the mirror uploads nothing.
    target->lockReadOnly();
    target->referWithImage().at(0, 0) = 0xdeadbeefu;
    target->unlock();
    EXPECT_EQ(readTarget(target.get())[0], words[0]);

    // A rectangle lock writes back its rectangle only.
    target->lockRect(18, 8, 10, 10, false);
    RgbaImage view = target->referWithImage();
    view.at(19, 9) = 0x11223344u;
    target->unlock();
    std::vector<uint32_t> after = readTarget(target.get());
    EXPECT_EQ(after[9 * 20 + 19], 0x11223344u);
    after[9 * 20 + 19] = words[9 * 20 + 19];
    EXPECT_EQ(after, words);

    // Rectangle reads clip at the right and bottom edges and pack rows without gaps.
    target->lockReadOnly();
    std::vector<uint32_t> clip(6, 0);
    target->readPixels(18, 7, 5, 5, clip.data());
    target->unlock();
    const std::vector<uint32_t> expected = {words[7 * 20 + 18], words[7 * 20 + 19], words[8 * 20 + 18],
                                            words[8 * 20 + 19], words[9 * 20 + 18], 0x11223344u};
    EXPECT_EQ(clip, expected);
    EXPECT_EQ(target->detachTexture(), 0u);
    EXPECT_NE(target->texture(), 0u);
}

TEST_F(RenderTargets, FboRecordBytesAndRoundTrip)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(3, 2));
    const std::vector<uint32_t> words = {bytes4(1, 2, 3, 4),     bytes4(5, 6, 7, 8),     bytes4(9, 10, 11, 12),
                                         bytes4(13, 14, 15, 16), bytes4(17, 18, 19, 20), bytes4(21, 22, 23, 24)};
    writeTarget(target.get(), words);

    const std::string path = (std::filesystem::path(std::getenv("LUMETTA_TEMP_DIR")) / "record.bin").string();
    {
        STDFileStream out(std::fopen(path.c_str(), "wb"), false);
        target->writeToStream(out);
    }
    ASSERT_EQ(std::filesystem::file_size(path), 8u + 24u);
    FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t bytes[32];
    ASSERT_EQ(std::fread(bytes, 1, 32, f), 32u);
    std::fclose(f);
    const uint8_t header[8] = {3, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, header, 8));
    EXPECT_EQ(0, std::memcmp(bytes + 8, words.data(), 24));

    STDFileStream in(std::fopen(path.c_str(), "rb"), true);
    std::unique_ptr<Fbo> restored(Fbo::readFromStream(in, true));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->width(), 3);
    EXPECT_EQ(restored->height(), 2);
    EXPECT_EQ(readTarget(restored.get()), words);
}

TEST_F(RenderTargets, FboRecordRefusesBadSizesAndShortRows)
{
    const std::string path = (std::filesystem::path(std::getenv("LUMETTA_TEMP_DIR")) / "bad.bin").string();
    struct Case {
        const char* what;
        std::vector<int32_t> ints;
    };
    const Case cases[] = {{"no size", {}},
                          {"zero width", {0, 4}},
                          {"negative height", {4, -1}},
                          {"huge", {100000, 100000}},
                          {"short rows", {4, 4, 1, 2, 3}}};
    for (const Case& c : cases) {
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!c.ints.empty()) std::fwrite(c.ints.data(), 4, c.ints.size(), f);
            std::fclose(f);
        }
        STDFileStream in(std::fopen(path.c_str(), "rb"), true);
        EXPECT_EQ(Fbo::readFromStream(in, true), nullptr) << c.what;
    }
}
