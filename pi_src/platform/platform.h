#pragma once
// The engine's only door to the operating system: render targets, image files,
// temporary file paths and a few device facts. It also keeps the engine-wide GL
// objects (the shader cache, the plain copy blitter, the ring drawer and two tiny
// constant textures). Exactly one platform object exists; Platform::get makes it
// on first use, with the GL context current.

#include "gl.h"

#include "gpuworkmark.h"

#include <cstdint>
#include <memory>

class Fbo;
class RgbaImage;
class Blitter;
class BlitterCache;
class HelperBlitters;

// A new texture bound to GL_TEXTURE_2D, linear filtering, both wraps = wrap.
GLuint createTexture(GLint wrap);
// createTexture, then the image's pixels uploaded as GL_RGBA bytes (rows must be contiguous).
GLuint createTextureFromImage(const RgbaImage& image, GLint wrap);

class Platform {
public:
    enum { TempPathSize = 2048 };

    static Platform* get();
    // The instance when one exists, without creating it.
    static Platform* instance();
    // Loads a picture file into a new texture; 0 on failure. ".tga"/".TGA" after the
    // first '.' of the path goes through the TGA reader, anything else through loadImage.
    static GLuint loadTexture(const char* path, int* outWidth, int* outHeight, GLint wrap);
    // A picture of the bundle decoded ahead on another thread, kept (taking image) until
    // loadTexture is asked for that path: it then only uploads it. Any thread.
    static void keepDecoded(const char* path, RgbaImage* image);

    virtual ~Platform();

    virtual void log(const char* format, ...);
    virtual bool isSmallScreen();
    virtual int getDeviceClass();
    virtual bool isTablet();
    virtual Fbo* createFbo(int w, int h) = 0;
    virtual bool hasWatermark();
    virtual int getOrientation() = 0;
    virtual bool getOrientationSign(float* sign, int code);
    virtual void setOrientation(int code);
    // Encodes the target's picture with the image properties for an orientation code and a
    // text (may be null). The call takes both: it deletes the target and frees the text
    // with free(). True when encoded data came out; the data is not written anywhere.
    virtual bool storeImage(Fbo* target, int orientation, char* metadata) = 0;
    // Writes the target's picture as the next "nshare_<n>.jpg" into the application's
    // documents folder and returns a copy of its path (the caller frees it), or null. Takes
    // and deletes the target and frees the text, which it does not use.
    virtual char* saveShareImage(Fbo* target, char* metadata);
    virtual RgbaImage* loadImage(const char* path) = 0;
    virtual int getScreenScale();
    // Full path of a temporary file (buffer of TempPathSize bytes, always NUL-terminated).
    virtual void getTempPath(char* buffer, const char* name);
    // Marks the end of the commands issued so far in the current context. This one waits
    // for them here (glFinish), so its mark has always passed.
    virtual std::unique_ptr<GpuWorkMark> markIssuedWork();

    BlitterCache& blitterCache() { return *blitterCache_; }
    Blitter* defaultBlitter() const { return defaultBlitter_; }
    HelperBlitters* helperBlitters() const { return helperBlitters_; }
    GLuint blackTexture() const { return blackTexture_; }
    GLuint whiteTexture() const { return whiteTexture_; }

protected:
    Platform();
    // Builds the GL objects; called once by the implementation's creator with a context current.
    void createGLObjects();
    // Makes `platform` the process-wide instance (it stays for the rest of the run).
    static Platform* install(Platform* platform);

    int orientationOverride_ = -1;

private:
    BlitterCache* blitterCache_ = nullptr;
    Blitter* defaultBlitter_ = nullptr;
    HelperBlitters* helperBlitters_ = nullptr;
    GLuint blackTexture_ = 0;
    GLuint whiteTexture_ = 0;
};
