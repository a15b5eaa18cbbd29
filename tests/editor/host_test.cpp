// The editor's host pieces: the frame loop's time step, the cache of the unedited photo,
// the photo's pixels and the GL view's drawable.
#include "EditorGLView.h"
#include "FrameClock.h"
#include "OriginalCacheWriter.h"
#include "PhotoPixels.h"

#include "gltest.h"
#include "rgbaimage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

TEST(FrameClock, NoTimePassedCallsNoUpdateAndLongGapsAreClamped)
{
    FrameClock clock;
    float dt = -1;
    ASSERT_TRUE(clock.tick(2.0, &dt));   // the first tick of a link: clamped like any other
    EXPECT_EQ(dt, 0.1f);
    dt = -1;
    EXPECT_FALSE(clock.tick(2.0, &dt));   // same timestamp: no update at all
    EXPECT_EQ(dt, -1.0f);
    ASSERT_TRUE(clock.tick(2.5, &dt));    // a 0.5 s gap passes the float nearest 0.1
    EXPECT_EQ(dt, 0.1f);
    ASSERT_TRUE(clock.tick(2.5 + 1.0 / 60, &dt));
    EXPECT_FLOAT_EQ(dt, 1.0f / 60);
    EXPECT_FALSE(clock.tick(2.4, &dt));   // time going back: nothing either

    // A new link counts from 0 again; its ticks must not wait for the old clock.
    clock.restart();
    ASSERT_TRUE(clock.tick(0.016, &dt));
    EXPECT_FLOAT_EQ(dt, 0.016f);
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(OriginalCache, WritesTheRowsOfTheImageCompletelyAndOnlyThem)
{
    QTemporaryDir dir;
    // A view with a pitch wider than the image: the padding must not reach the file.
    std::vector<uint32_t> memory(7 * 3, 0xdeadbeefu);
    RgbaImage view(memory.data(), 5, 3, 7);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) view.at(x, y) = uint32_t(0x01000000u * (y + 1) + 0x010101u * x);
    const std::string path = dir.filePath("original.bin").toStdString();
    std::string error;
    ASSERT_TRUE(writeOriginalCache(view, path, &error)) << error;

    const QByteArray bytes = readAll(QString::fromStdString(path));
    ASSERT_EQ(bytes.size(), 5 * 3 * 4);
    EXPECT_TRUE(originalCacheMatches(path, 5, 3));
    EXPECT_FALSE(originalCacheMatches(path, 5, 4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint32_t word;
            std::memcpy(&word, bytes.constData() + (y * 5 + x) * 4, 4);
            EXPECT_EQ(word, view.at(x, y)) << x << "," << y;
        }
    // Nothing but the finished file is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"original.bin"});
}

TEST(OriginalCache, AFailedWriteLeavesNoFileAndSaysWhy)
{
    QTemporaryDir dir;
    RgbaImage image(4, 4);
    image.fill(0xff0000ffu);
    std::string error;

    // A folder that does not exist: nothing can be created.
    EXPECT_FALSE(writeOriginalCache(image, dir.filePath("missing/original.bin").toStdString(), &error));
    EXPECT_NE(error.find("missing/original.bin"), std::string::npos) << error;

    // A folder in the file's place: the bytes are written but cannot be put in place.
    ASSERT_TRUE(QDir(dir.path()).mkpath("original.bin/keep"));
    error.clear();
    EXPECT_FALSE(writeOriginalCache(image, dir.filePath("original.bin").toStdString(), &error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // No pixels.
    RgbaImage empty;
    EXPECT_FALSE(writeOriginalCache(empty, dir.filePath("other.bin").toStdString(), &error));
    EXPECT_FALSE(QFile::exists(dir.filePath("other.bin")));
}

TEST(OriginalCache, AnUnwantedPartIsDiscardedAndTheCommittedFileStays)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("original.bin").toStdString();
    RgbaImage first(2, 2), second(3, 3);
    first.fill(0x11111111u);
    second.fill(0x22222222u);
    std::string firstPart, secondPart, error;
    ASSERT_TRUE(writeOriginalCachePart(first, path, &firstPart, &error)) << error;
    ASSERT_TRUE(writeOriginalCachePart(second, path, &secondPart, &error)) << error;
    EXPECT_NE(firstPart, secondPart);   // two writes never share a temporary file
    ASSERT_TRUE(commitOriginalCache(secondPart, path, &error)) << error;
    discardOriginalCachePart(firstPart);   // the late write of an earlier photo
    EXPECT_TRUE(originalCacheMatches(path, 3, 3));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"original.bin"});
}

TEST(PhotoPixels, ImagesBecomePremultipliedRgbaBytesFittedToTheLimit)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(2, 0, QColor(0, 0, 255));
    image.setPixelColor(3, 0, QColor(200, 100, 50, 128));
    std::unique_ptr<RgbaImage> pixels = rgbaImageFromQImage(image, 4096, 4096);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->width(), 4);
    ASSERT_EQ(pixels->height(), 2);
    auto bytes = [&](int x, int y) {
        const uint32_t w = pixels->at(x, y);
        return std::vector<int>{int(w & 255), int((w >> 8) & 255), int((w >> 16) & 255), int(w >> 24)};
    };
    EXPECT_EQ(bytes(0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(bytes(1, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(bytes(2, 0), (std::vector<int>{0, 0, 255, 255}));
    const std::vector<int> half = bytes(3, 0);   // premultiplied by 128/255
    EXPECT_NEAR(half[0], 100, 1);
    EXPECT_NEAR(half[1], 50, 1);
    EXPECT_NEAR(half[2], 25, 1);
    EXPECT_EQ(half[3], 128);

    QImage wide(5000, 40, QImage::Format_RGB32);
    wide.fill(Qt::white);
    pixels = rgbaImageFromQImage(wide, 4096, 4096);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width(), 4096);
    EXPECT_EQ(pixels->height(), 32);

    std::string error;
    EXPECT_FALSE(rgbaImageFromQImage(QImage(), 4096, 4096, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rgbaImageFromFile("/nonexistent/start_picture.jpg", 4096, 4096, &error));
    EXPECT_NE(error.find("start_picture.jpg"), std::string::npos);
    // A device is never read as a picture (one like /dev/zero would never end).
    EXPECT_FALSE(rgbaImageFromFile("/dev/null", 4096, 4096, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(PhotoPixels, AHandedOverPhotoBecomesThePixelsInItsOwnMemory)
{
    // Decoded photos come as these formats (JPEG, PNG with and without alpha); each is
    // converted where it lies, with the same bytes as a converted copy.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE(int(format));
        QImage image(64, 48, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 4, y * 5, 200, 40 + x * 3));
        const QImage expected = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const uchar* memory = image.constBits();
        std::unique_ptr<RgbaImage> pixels = rgbaImageFromQImage(std::move(image), 4096, 4096);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(reinterpret_cast<const uchar*>(pixels->pixels()), memory);
        ASSERT_EQ(pixels->pitch(), 64);
        for (int y = 0; y < 48; ++y)
            ASSERT_EQ(std::memcmp(pixels->row(y), expected.constScanLine(y), 64 * 4), 0) << y;
    }
    // One another holder keeps is copied: the holder's image stays as it was.
    QImage kept(8, 8, QImage::Format_RGB32);
    kept.fill(QColor(10, 20, 30));
    std::unique_ptr<RgbaImage> pixels = rgbaImageFromQImage(kept, 4096, 4096);
    ASSERT_TRUE(pixels);
    EXPECT_NE(reinterpret_cast<const uchar*>(pixels->pixels()), kept.constBits());
    EXPECT_EQ(kept.format(), QImage::Format_RGB32);
    EXPECT_EQ(pixels->at(0, 0), 0xff1e140au);
}

class EditorGLViewTest : public GLTest {};

TEST_F(EditorGLViewTest, TheDrawableHasAtLeastOnePixelPerPointAndKeepsItsPixels)
{
    EditorGLView view;
    view.setSize(QSizeF(375, 667));
    // max(1, ratio x 0.5) drawable pixels per point: every device pixel at ratio 1 (and 1.5),
    // the phone's half resolution from ratio 2 on.
    const struct {
        double ratio;
        float scale;
        int width, height;
    } cases[] = {{1, 1.0f, 375, 667}, {1.5, 1.0f, 375, 667}, {2, 1.0f, 375, 667}, {4, 2.0f, 750, 1334}};
    for (const auto& c : cases) {
        view.setContentScaleFactor(c.ratio);
        EXPECT_EQ(view.drawableScale(), c.scale) << c.ratio;
        EXPECT_EQ(view.drawableWidth(), c.width) << c.ratio;
        EXPECT_EQ(view.drawableHeight(), c.height) << c.ratio;
    }
    view.setContentScaleFactor(2);
    EXPECT_EQ(view.drawableScale(), 1.0f);
    EXPECT_EQ(view.drawableWidth(), 375);
    EXPECT_EQ(view.drawableHeight(), 667);

    GLint viewport[4] = {};
    int draws = 0;
    view.setDrawCallback([&] {
        ++draws;
        glGetIntegerv(GL_VIEWPORT, viewport);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    });
    view.renderDrawable();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(viewport[2], 375);
    EXPECT_EQ(viewport[3], 667);
    EXPECT_FALSE(view.needsDisplay());
    view.setNeedsDisplay();
    EXPECT_TRUE(view.needsDisplay());

    // Scale 3 on an odd size: the integer part of points x 1.5.
    view.setContentScaleFactor(3);
    view.setSize(QSizeF(375, 667));
    EXPECT_EQ(view.drawableWidth(), 562);
    EXPECT_EQ(view.drawableHeight(), 1000);

    // The bound framebuffer and viewport come back after a draw.
    GLint before = 0, after = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    view.renderDrawable();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(before, after);
    EXPECT_NE(view.drawableTexture(), 0u);
}
