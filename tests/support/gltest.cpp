/*
 * Backs the engine tests' shared helpers: one surfaceless GL context kept for the whole process,
 * pixel copies between render targets and CPU words with the target locked around each copy, the
 * test portrait cropped to a requested size, PNG dumps into the test output area, and whole-file
 * byte I/O. GLTest::SetUp calls ensureGL, so each fixture test has a context before it touches a
 * target.
 */
#include "gltest.h"

#include "eglcontext.h"
#include "imagefile.h"
#include "testoutput.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

void ensureGL()
{
    // Static and never freed, so the context stays for the process; after a failed attempt it
    // stays null and the next call tries again.
    static EglContext* context = nullptr;
    if (context) return;
    std::string error;
    context = EglContext::createSurfaceless(&error);
    // ASSERT_NE returns from this void function on failure, so Platform::get runs only with a
    // context.
    ASSERT_NE(context, nullptr) << "no GL context: " << error;
    Platform::get();
}

std::vector<uint32_t> readTarget(Fbo* target)
{
    // Casting to size_t before multiplying keeps width * height out of int overflow.
    std::vector<uint32_t> words(static_cast<size_t>(target->width()) * target->height());
    target->lockReadOnly();
    target->readPixels(0, 0, target->width(), target->height(), words.data());
    target->unlock();
    return words;
}

void writeTarget(Fbo* target, const std::vector<uint32_t>& words)
{
    target->lock();
    target->copyPixels(0, 0, target->width(), target->height(), words.data());
    target->unlock();
}

std::unique_ptr<RgbaImage> loadPortrait(int w, int h)
{
    // The portrait is square: scale it to cover w x h, then keep the centre.
    std::string error;
    const int side = std::max(w, h);
    std::unique_ptr<RgbaImage> square(loadImageFile(testing_support::portraitPath().c_str(), side, side, &error));
    EXPECT_TRUE(square) << error;
    if (!square) return nullptr;
    // Resampling when the decode came out smaller keeps the centred crop inside the image; for
    // w=300, h=200, side is 300 and rows 50..249 are kept.
    if (square->width() < side || square->height() < side) square.reset(resampleImage(*square, side, side));
    auto image = std::make_unique<RgbaImage>(w, h);
    const int x0 = (square->width() - w) / 2, y0 = (square->height() - h) / 2;
    for (int y = 0; y < h; ++y) std::memcpy(image->row(y), square->row(y + y0) + x0, size_t(w) * 4);
    return image;
}

void saveTargetPng(Fbo* target, const std::string& area, const std::string& name, bool flipRows)
{
    std::vector<uint32_t> words = readTarget(target);
    const int w = target->width(), h = target->height();
    std::vector<uint32_t> rgba(words.size());
    for (int y = 0; y < h; ++y) {
        const int src = flipRows ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = words[size_t(src) * w + x];
            // Swaps bytes 0 and 2 and keeps 1 and 3, turning memory B,G,R,A into R,G,B,A.
            rgba[size_t(y) * w + x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    }
    testing_support::writePng(testing_support::outputDir(area) + "/" + name + ".png",
                              reinterpret_cast<const uint8_t*>(rgba.data()), w, h, w * 4);
}

void saveImagePng(const RgbaImage& image, const std::string& area, const std::string& name)
{
    // pitch() * 4 is the byte stride, as w * 4 is for the packed rows above.
    testing_support::writePng(testing_support::outputDir(area) + "/" + name + ".png",
                              reinterpret_cast<const uint8_t*>(image.pixels()), image.width(), image.height(),
                              image.pitch() * 4);
}

std::string tempPath(const std::string& name)
{
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, name.c_str());
    return path;
}

std::vector<char> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWholeFile(const std::string& path, const std::vector<char>& bytes)
{
    // Truncating means a longer old file leaves no tail behind the new bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
