/*
 * Default Platform behaviour for the engine. One instance is installed globally, creates its
 * blitters and two 4 x 4 solid textures once a GL context exists, and turns image files into GL
 * textures. Decoded images can be handed in ahead by path, and loadTexture takes each one once
 * before reading the file. Device queries return fixed answers here.
 */
#include "platform.h"
#include "AppLog.h"

#include "fbo.h"

#include <cstdlib>

#include "../blitter.h"
#include "../piassert.h"
#include "../rgbaimage.h"
#include "../tstream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {
// Set only by install; instance returns null until then.
Platform* g_platform = nullptr;
}

// Leaves the new texture bound to GL_TEXTURE_2D, which createTextureFromImage relies on for its
// upload.
GLuint createTexture(GLint wrap)
{
    GLuint genTexture = 0;
    glGenTextures(1, &genTexture);
    PI_ASSERT(genTexture != 0);
    glBindTexture(GL_TEXTURE_2D, genTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Clears every queued GL error flag, so a later glGetError sees only errors raised after this
    // point.
    while (glGetError() != GL_NO_ERROR) {
    }
    return genTexture;
}

GLuint createTextureFromImage(const RgbaImage& image, GLint wrap)
{
    // glTexImage2D reads rows packed back to back, so the image may have no padding between rows.
    PI_ASSERT(image.pitch() == image.width());
    GLuint texture = createTexture(wrap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels());
    return texture;
}

Platform::Platform() = default;

Platform::~Platform()
{
    if (blackTexture_) glDeleteTextures(1, &blackTexture_);
    if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
    delete defaultBlitter_;
    delete helperBlitters_;
    delete blitterCache_;
}

// Needs a current GL context.
void Platform::createGLObjects()
{
    blitterCache_ = new BlitterCache();
    defaultBlitter_ = new Blitter(nullptr);
    helperBlitters_ = new HelperBlitters();
    RgbaImage pixels(4, 4);
    pixels.fill(0xff000000u);
    blackTexture_ = createTextureFromImage(pixels, GL_CLAMP_TO_EDGE);
    pixels.fill(0xffffffffu);
    whiteTexture_ = createTextureFromImage(pixels, GL_CLAMP_TO_EDGE);
}

// The first call wins; any later call deletes the platform it was given and returns the installed
// one, so callers must use the result.
Platform* Platform::install(Platform* platform)
{
    if (g_platform) {
        LOG_DEBUG(Engine, "%s", "\n\n\nWARNING!!! FATAL ERROR: ... TRYING TO CREATE A NEW NATIVEPLATFORM OVER EXISTING ONE!!!!\n\n");
        delete platform;
        return g_platform;
    }
    g_platform = platform;
    return g_platform;
}

Platform* Platform::instance() { return g_platform; }

namespace {

std::mutex& decodedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::unique_ptr<RgbaImage>>& decodedPictures()
{
    static std::map<std::string, std::unique_ptr<RgbaImage>> pictures;
    return pictures;
}

} // namespace

// Takes ownership; a null or empty image is dropped, and a second image for the same path replaces
// the first.
void Platform::keepDecoded(const char* path, RgbaImage* image)
{
    std::unique_ptr<RgbaImage> kept(image);
    if (!kept || kept->empty()) return;
    std::lock_guard<std::mutex> lock(decodedMutex());
    decodedPictures()[path] = std::move(kept);
}

GLuint Platform::loadTexture(const char* path, int* outWidth, int* outHeight, GLint wrap)
{
    // Compares the text from the first dot, so "brush.tga" gives ".tga".
    const char* dot = std::strchr(path, '.');
    const bool isTga = dot && (std::strcmp(dot, ".tga") == 0 || std::strcmp(dot, ".TGA") == 0);
    RgbaImage* image = nullptr;
    {
        std::lock_guard<std::mutex> lock(decodedMutex());
        auto kept = decodedPictures().find(path);
        if (kept != decodedPictures().end()) {
            // Released and erased, so each kept image serves one load and is deleted below.
            image = kept->second.release();
            decodedPictures().erase(kept);
        }
    }
    if (image) {
        // Decoded ahead.
    } else if (isTga) {
        STDFileStream stream(openRegularFile(path), true);
        image = new RgbaImage();
        if (stream.isOpen() && image->readTGA(stream)) {
            LOG_DEBUG(Engine, "Success loading TGA: %s\n", path);
        } else {
            LOG_DEBUG(Engine, "FAILED to load TGA: %s\n", path);
            delete image;
            return 0;
        }
    } else {
        image = get()->loadImage(path);
        if (!image) {
            LOG_DEBUG(Engine, "Failed to load image %s!\n", path);
            return 0;
        }
    }
    if (outWidth) *outWidth = image->width();
    if (outHeight) *outHeight = image->height();
    const GLuint texture = createTextureFromImage(*image, wrap);
    // A returned texture of 0 means failure, as on the early returns.
    if (!texture) LOG_DEBUG(Engine, "Failed to create texture from image %s!\n", path);
    delete image;
    return texture;
}

void Platform::log(const char*, ...) {}

bool Platform::isSmallScreen() { return false; }

int Platform::getDeviceClass() { return 100; }

bool Platform::isTablet() { return false; }

bool Platform::hasWatermark() { return false; }

// Takes ownership of both arguments; metadata is released with free, so it must come from malloc.
char* Platform::saveShareImage(Fbo* target, char* metadata)
{
    delete target;
    std::free(metadata);
    return nullptr;
}

// A negative code means the current orientation. Codes 0 and 2 give sign -1, the others +1; codes
// 2 and 3 return false, so code 2 gives sign -1 and false.
bool Platform::getOrientationSign(float* sign, int code)
{
    if (code < 0) code = getOrientation();
    if (sign) *sign = (code == 0 || code == 2) ? -1.0f : 1.0f;
    return code != 2 && code != 3;
}

void Platform::setOrientation(int code) { orientationOverride_ = code; }

int Platform::getScreenScale() { return 2; }

namespace {

class FinishedWork final : public GpuWorkMark {
public:
    bool passed() override { return true; }
};

} // namespace

std::unique_ptr<GpuWorkMark> Platform::markIssuedWork()
{
    // glFinish waits for every issued command, so the mark is already passed.
    glFinish();
    return std::make_unique<FinishedWork>();
}

void Platform::getTempPath(char* buffer, const char* name)
{
    // The result is name alone, truncated to TempPathSize bytes including the terminator.
    std::snprintf(buffer, TempPathSize, "%s", name);
}
