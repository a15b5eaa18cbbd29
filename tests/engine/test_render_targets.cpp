// Render targets: the CPU mirror's byte order and pitch, rectangle locks, FboRecords, and
// uniform targets (one colour everywhere, one texel of memory until drawn into).
#include "blitter.h"
#include "gltest.h"
#include "mirroredfbo.h"
#include "tstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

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

TEST_F(RenderTargets, ARecordsRowsReadStraightIntoMemoryAreTheRowsTheLockedMirrorHolds)
{
    // Oracle: the CPU mirror of a read-only lock of the whole target, row by row. Targets of
    // one band, of several (the last one short) and a uniform one, whose rows are made
    // without making the target.
    struct Case {
        const char* what;
        int w, h;
        bool uniform;
    };
    const Case cases[] = {{"one band", 13, 5, false}, {"three bands", 2048, 1100, false}, {"uniform", 2048, 1100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Fbo> target(Platform::get()->createFbo(c.w, c.h));
        if (c.uniform) {
            target->makeUniform(10, 200, 30, 77);
        } else {
            std::vector<uint32_t> words(size_t(c.w) * c.h);
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = bytes4(uint8_t(i * 7), uint8_t(i / 3), uint8_t(i * 13 + 5), uint8_t(255 - i % 251));
            writeTarget(target.get(), words);
        }
        const size_t rowBytes = size_t(c.w) * 4;
        std::vector<uint8_t> read(rowBytes * c.h);
        int bands = 0;
        for (int y = 0; y < c.h; ++bands) {
            const int next = target->readRecordRows(y, read.data() + size_t(y) * rowBytes);
            ASSERT_GT(next, y);
            ASSERT_LE(next - y, Fbo::rowsPerBand(c.w, c.h));
            y = next;
        }
        EXPECT_EQ(bands, (c.h + Fbo::rowsPerBand(c.w, c.h) - 1) / Fbo::rowsPerBand(c.w, c.h));
        EXPECT_EQ(target->isUniform(), c.uniform) << "reading its rows leaves a uniform target uniform";

        target->lockReadOnly();   // a uniform target is made whole here, its colour everywhere
        const RgbaImage mirror = target->referWithImage();
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(0, std::memcmp(read.data() + size_t(y) * rowBytes, mirror.row(y), rowBytes)) << "row " << y;
        target->unlock();
    }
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

TEST_F(RenderTargets, AUniformTargetReadsAsItsFullSizeAndHoldsAFewTexelsUntilDrawnInto)
{
    // Oracle: the same target drawn full size with the colour, byte for byte.
    const int w = 37, h = 23;
    const uint8_t colour[4] = {10, 200, 30, 77};   // R, G, B, A
    const uint32_t cpuWord = bytes4(30, 200, 10, 77);   // as the CPU mirror holds it: B, G, R, A
    const auto censusOf = [](int cw, int ch) { return MirroredFbo::census()[{cw, ch}]; };
    // Its texture keeps the full size's shape: a side of 1 where the full side is a power of
    // two, 3 where it is not (the renderer reads both shapes with code of their own).
    const struct {
        int w, h;
        size_t texelBytes;
    } shapes[] = {{37, 23, 3 * 3 * 4}, {64, 23, 1 * 3 * 4}, {37, 32, 3 * 1 * 4}, {64, 32, 4}};
    for (const auto& shape : shapes) {
        std::unique_ptr<Fbo> uniform(Platform::get()->createFbo(shape.w, shape.h));
        uniform->makeUniform(colour[0], colour[1], colour[2], colour[3]);
        EXPECT_EQ(censusOf(shape.w, shape.h).texelBytes, shape.texelBytes) << shape.w << " x " << shape.h;
    }
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(w, h));
    target->makeUniform(colour[0], colour[1], colour[2], colour[3]);
    ASSERT_TRUE(target->isUniform());
    EXPECT_EQ(censusOf(w, h).uniform, 1);
    EXPECT_EQ(censusOf(w, h).texelBytes, 3u * 3u * 4u);

    // Sampled (linear, nearest; at its size and magnified 3x) it gives the colour everywhere.
    for (const GLint filter : {GL_LINEAR, GL_NEAREST})
        for (const int scale : {1, 3}) {
            std::unique_ptr<Fbo> copy(Platform::get()->createFbo(w * scale, h * scale));
            copy->saveBinding();
            copy->bind(true);
            Blitter* blit = Platform::get()->defaultBlitter();
            blit->begin(1, 1, Blitter::BlendOff);
            bindTexture(0, target->texture(), filter);
            blit->draw(Affine2D::identity());
            blit->end();
            copy->restoreBinding();
            for (uint32_t word : readTarget(copy.get())) ASSERT_EQ(word, cpuWord) << "filter " << filter << " x" << scale;
        }
    EXPECT_TRUE(target->isUniform()) << "sampling leaves it uniform";

    // Its record is the full target's, and writing it keeps it uniform.
    const std::string dir = std::getenv("LUMETTA_TEMP_DIR");
    const auto record = [&](Fbo* of, const char* name) {
        const std::string path = (std::filesystem::path(dir) / name).string();
        {
            STDFileStream out(std::fopen(path.c_str(), "wb"), false);
            of->writeToStream(out);
        }
        std::vector<char> bytes(std::filesystem::file_size(path));
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        return bytes;
    };
    std::unique_ptr<Fbo> full(Platform::get()->createFbo(w, h));
    writeTarget(full.get(), std::vector<uint32_t>(size_t(w) * h, cpuWord));
    EXPECT_EQ(record(target.get(), "uniform.bin"), record(full.get(), "full.bin"));
    EXPECT_TRUE(target->isUniform());

    // Read back, a record of one colour gives a uniform target with the same texels; one
    // texel different gives a whole one.
    {
        STDFileStream in(std::fopen((std::filesystem::path(dir) / "full.bin").c_str(), "rb"), true);
        std::unique_ptr<Fbo> restored(Fbo::readFromStream(in, true));
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(restored->isUniform());
        EXPECT_EQ(readTarget(restored.get()), std::vector<uint32_t>(size_t(w) * h, cpuWord));
    }
    std::vector<uint32_t> oneOff(size_t(w) * h, cpuWord);
    oneOff.back() = bytes4(1, 2, 3, 4);
    writeTarget(full.get(), oneOff);
    record(full.get(), "one-off.bin");
    {
        STDFileStream in(std::fopen((std::filesystem::path(dir) / "one-off.bin").c_str(), "rb"), true);
        std::unique_ptr<Fbo> restored(Fbo::readFromStream(in, true));
        ASSERT_NE(restored, nullptr);
        EXPECT_FALSE(restored->isUniform());
        EXPECT_EQ(readTarget(restored.get()), oneOff);
    }

    // Drawn into under a scissor (as a partial redraw is), it takes its full size filled with
    // the colour, the draw lands where it was asked, and the GL state is as it was.
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 3, 4, 5);
    glClearColor(64 / 255.0f, 128 / 255.0f, 191 / 255.0f, 1.0f);
    target->saveBinding();
    target->bind(false);
    glClear(GL_COLOR_BUFFER_BIT);   // the scissored rectangle only, in the clear colour above
    target->restoreBinding();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[1], 128 / 255.0f);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(target->isUniform());
    EXPECT_EQ(censusOf(w, h).texelBytes, size_t(w) * h * 4 * 2);
    const std::vector<uint32_t> words = readTarget(target.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool drawn = x >= 2 && x < 6 && y >= 3 && y < 8;
            ASSERT_EQ(words[size_t(y) * w + x], drawn ? bytes4(191, 128, 64, 255) : cpuWord) << x << ", " << y;
        }
}

// Magnified, a plain engine target is interpolated; a platform target (with its CPU mirror)
// shows its texels as they are. Each makes its texture through the one texture maker.
TEST_F(RenderTargets, MagnifiedAPlainTargetInterpolatesAndAMirroredTargetShowsItsTexels)
{
    RgbaImage blackWhite(2, 1);
    blackWhite.at(0, 0) = bytes4(0, 0, 0, 255);
    blackWhite.at(1, 0) = bytes4(255, 255, 255, 255);

    Blitter* copy = Platform::get()->defaultBlitter();
    auto draw = [&](Fbo& into, GLuint texture) {
        into.saveBinding();
        into.bind(false);
        copy->begin(1, 1, Blitter::BlendOff);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        copy->draw(Affine2D::identity());
        into.restoreBinding();
    };
    auto magnify = [&](Fbo& source) {
        const GLuint pixels = createTextureFromImage(blackWhite, GL_CLAMP_TO_EDGE);
        draw(source, pixels);
        glDeleteTextures(1, &pixels);
        std::unique_ptr<Fbo> wide(Platform::get()->createFbo(8, 1));
        draw(*wide, source.texture());
        std::vector<int> reds;
        wide->lockReadOnly();
        RgbaImage view = wide->referWithImage();
        for (int x = 0; x < 8; ++x) reds.push_back(int(view.at(x, 0) & 0xffu));   // grey: any channel
        wide->unlock();
        return reds;
    };

    Fbo plain(2, 1);
    plain.create();
    const std::vector<int> interpolated = magnify(plain);
    std::unique_ptr<Fbo> mirrored(Platform::get()->createFbo(2, 1));
    const std::vector<int> exact = magnify(*mirrored);

    // Pixel x samples at u = (x + 0.5) / 8; linear filtering gives 255 x clamp(2u - 0.5, 0, 1).
    for (int x = 0; x < 8; ++x) {
        const double u = (x + 0.5) / 8.0;
        EXPECT_NEAR(interpolated[x], 255.0 * std::clamp(2.0 * u - 0.5, 0.0, 1.0), 2.0) << "pixel " << x;
        EXPECT_EQ(exact[x], x < 4 ? 0 : 255) << "pixel " << x;
    }
}
