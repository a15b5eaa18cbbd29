#pragma once
// A render target: one RGBA texture with a framebuffer attached, so the GPU can draw
// into it and sample it. The CPU may touch its pixels only between lock and unlock.
//
// A plain Fbo copies through the GL (CPU bytes R, G, B, A). Every target the engine
// makes comes from Platform::createFbo, which gives a target whose CPU bytes are
// B, G, R, A; all stored records (FboRecord) use that order.
//
// A target that holds one colour everywhere (makeUniform) keeps a few texels (at most 3 x 3)
// until something draws into it or moves its pixels: sampled anywhere, with any filter, it reads
// that colour, as the whole target would; binding it, locking it, asking for its
// framebuffer or copying an image in gives it its full size again, filled with the colour.
//
// A target whose pixels can be drawn again from elsewhere may let its texels go altogether
// (releaseStorage): it keeps one texel, of no meaning, until it takes new storage made ahead
// (adoptStorage) or is drawn into or locked, which makes its full storage at once, without data.

#include "platform/gl.h"
#include "rgbaimage.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>

class TStream;

// Copies `rows` rows of rowBytes bytes, each pointer advancing by its own stride.
void copyRows(void* dst, int dstStride, const void* src, int srcStride, int rowBytes, int rows);

class Fbo {
public:
    Fbo(int width, int height);
    virtual ~Fbo();
    Fbo(const Fbo&) = delete;
    Fbo& operator=(const Fbo&) = delete;

    virtual void create();
    virtual void bind(bool clear);
    virtual void saveBinding();
    virtual void restoreBinding();
    virtual void lock();
    virtual void unlock();
    virtual void copyImage(const RgbaImage& image);
    virtual void readImage(RgbaImage& image);
    // A view over the target's CPU pixels (valid until unlock).
    virtual RgbaImage referWithImage();
    virtual void copyPixels(int x, int y, int w, int h, const void* source);
    virtual void readPixels(int x, int y, int w, int h, void* destination);
    // Reads whole rows [y0, y0 + rows) straight from the GPU, without a lock and without
    // the CPU mirror: bytes R, G, B, A, rows packed (width x 4 bytes each). The target's
    // binding is restored afterwards.
    void readRowsFromGPU(int y0, int rows, uint8_t* destination);
    virtual GLenum getFormat() const { return GL_RGBA; }
    virtual GLuint detachTexture();
    // Every texel to (r, g, b, a), bytes; the texels' memory is let go until the target is
    // drawn into or its pixels are moved (see above).
    void makeUniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    bool isUniform() const { return uniform_; }
    // The texels let go: the pixels are lost until drawn again (see above).
    void releaseStorage();
    bool isReleased() const { return released_; }
    // A released target takes `texture` as its storage (this target's size, RGBA bytes, made
    // elsewhere: TextureAhead), its pixels undefined until drawn; the target owns it.
    void adoptStorage(GLuint texture);
    // The colour of a uniform target (R, G, B, A), null for any other.
    const uint8_t* uniformColour() const { return uniform_ ? uniformColour_ : nullptr; }
    // The texture's size while uniform: 1 on a side whose full size is a power of two, else 3
    // (a shader reads it with the code it reads the full size with, see makeUniform).
    int uniformTextureWidth() const { return uniformSide(width_); }
    int uniformTextureHeight() const { return uniformSide(height_); }

    // Read-only lock: the CPU reads the pixels; unlock uploads nothing.
    virtual void lockReadOnly();
    // Lock of one rectangle (clipped to the target): only its pixels are valid in the
    // CPU view, and only they are written back on unlock (unless readOnly).
    virtual void lockRect(int x, int y, int w, int h, bool readOnly);

    // One FboRecord: int32 width, int32 height, then height rows of width x 4 bytes in the
    // target's CPU byte order, no padding.
    void writeToStream(TStream& stream);
    // The same in parts: the size, then the rows from y on (a band at most), which are
    // read back from the GPU as they are written. Returns the row after the last written.
    void writeRecordSize(TStream& stream);
    int writeRecordRows(TStream& stream, int y);
    // The rows writeRecordRows writes from y on, into destination (room for a band: width x 4
    // bytes a row), read from the GPU straight into it, without a lock; returns the row after
    // the last.
    int readRecordRows(int y, uint8_t* destination);
    // Reads one FboRecord into a new target; null when the size cannot be read, is not
    // positive, is larger than maxSide per side, or the pixel rows are cut short. A record
    // of one colour gives a uniform target.
    static Fbo* readFromStream(TStream& stream, bool swapRB, int maxSide = 16384);

    int width() const { return width_; }
    int height() const { return height_; }
    // The rows of a band of about 4 MiB of texels of a w x h target (at least 1, at most h):
    // what is read back or written a band at a time stays small and in the cache.
    static int rowsPerBand(int w, int h) { return std::max(1, std::min(h, (4 << 20) / (std::max(1, w) * 4))); }
    GLuint texture() const { return texture_; }
    // The framebuffer, for drawing into the target or reading from it: a uniform target
    // takes its full size first.
    GLuint framebuffer()
    {
        ensureFullStorage();
        return framebuffer_;
    }
    bool isLocked() const { return locked_; }
    // Counts the changes of the pixels through this object: each bind (a render into the
    // target), each CPU write-back and each copied image. Equal counts mean unchanged pixels,
    // unless someone wrote the texture with GL directly.
    uint32_t contentVersion() const { return contentVersion_; }

protected:
    // The texture is made with linear minification and `magnification_` (linear unless a kind of
    // target says otherwise), clamped at the edges, its storage allocated without data.
    void createTexture();
    void contentChanged() { ++contentVersion_; }
    // A uniform target back to its full size, every texel its colour; a released one to its
    // full size without data (nothing otherwise).
    void ensureFullStorage();
    // Texels' bytes (R, G, B, A) to the target's CPU byte order, in place.
    virtual void toCpuOrder(uint8_t* /*texels*/, size_t /*count*/) const {}

    bool locked_ = false;
    int width_;
    int height_;
    GLint magnification_ = GL_LINEAR;
    GLint savedFramebuffer_ = 0;
    GLint savedViewport_[4] = {0, 0, 0, 0};
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    uint8_t* readBuffer_ = nullptr;
    uint32_t contentVersion_ = 0;
    static int uniformSide(int side) { return side > 0 && (side & (side - 1)) == 0 ? 1 : 3; }
    bool uniform_ = false;
    bool released_ = false;
    uint8_t uniformColour_[4] = {0, 0, 0, 0};
};
