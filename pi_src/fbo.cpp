/*
 * Manages a GPU render target: one RGBA texture attached to a framebuffer, plus a CPU lock
 * protocol and three storage states. A uniform target holds only a tiny texture of its colour, and
 * a released one holds one meaningless texel. ensureFullStorage brings either back to width x
 * height; bind, lock, copyImage, detachTexture and the framebuffer() accessor all call it first.
 * lock saves the current framebuffer and viewport into one slot and unlock restores them, so the
 * two must pair. Records are written and read in bands of rowsPerBand rows, and readFromStream
 * turns a record of one colour into a uniform target.
 */
#include "fbo.h"

#include "blitter.h"
#include "piassert.h"
#include "platform/platform.h"
#include "tstream.h"

#include <algorithm>
#include <cstring>
#include <vector>

// When both strides equal rowBytes the rows are contiguous, so one memcpy of rowBytes * rows
// covers them all. Otherwise each row is copied and each pointer steps by its own stride. Zero or
// negative rows or rowBytes copy nothing, and sizes are multiplied in size_t rather than int.
void copyRows(void* dst, int dstStride, const void* src, int srcStride, int rowBytes, int rows)
{
    if (rows <= 0 || rowBytes <= 0) return;
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    if (dstStride == rowBytes && srcStride == rowBytes) {
        std::memcpy(d, s, static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
        return;
    }
    for (int i = 0; i < rows; ++i) {
        std::memcpy(d, s, static_cast<size_t>(rowBytes));
        d += dstStride;
        s += srcStride;
    }
}

// Only records the size: no GL object exists until create() runs, so texture() and framebuffer_
// stay 0 until then.
Fbo::Fbo(int width, int height) : width_(width), height_(height)
{
    PI_ASSERT(width > 0 && height > 0);
}

// Deletes only non-zero names. After detachTexture, texture_ is 0, so the texture is left to
// whoever took it. readBuffer_ is the buffer referWithImage makes on first use.
Fbo::~Fbo()
{
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    delete[] readBuffer_;
}

// Leaves the new texture bound to GL_TEXTURE_2D. Its full-size storage is allocated without data,
// so its texels are undefined until drawn or cleared.
void Fbo::createTexture()
{
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// The framebuffer binding and viewport are saved before the new framebuffer is bound and restored
// afterwards, so creating a target leaves the current render target as it was. The new target
// starts cleared to (1, 1, 1, 0).
void Fbo::create()
{
    createTexture();
    saveBinding();
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glViewport(0, 0, width_, height_);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    restoreBinding();
}

void Fbo::makeUniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    PI_ASSERT(!locked_);
    uniformColour_[0] = r;
    uniformColour_[1] = g;
    uniformColour_[2] = b;
    uniformColour_[3] = a;
    uniform_ = true;
    // The caller's texture binding on the active unit is read and put back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // A few texels of the colour, a side of 1 where the full side is a power of two and 3
    // where it is not: a shader samples the same colour either way, and the renderer, which
    // compiles a shader anew for each shape of texture (power of two or not), reads the
    // uniform target through the same compiled shader as the full one, never a second one.
    const int w = uniformTextureWidth(), h = uniformTextureHeight();
    // Sized for the largest case, 3 x 3 texels of 4 bytes. A 1024 x 768 target gives w 1 and h 3,
    // so only 3 texels are filled.
    uint8_t texels[3 * 3 * 4];
    for (int i = 0; i < w * h; ++i) std::memcpy(texels + 4 * i, uniformColour_, 4);
    // With 4-byte texels, alignment 4 means rows carry no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Counts as a change, so anyone comparing contentVersion sees that the pixels moved.
    contentChanged();
}

// Asserted not locked and not uniform, and a second call returns at once. The framebuffer keeps
// this one-texel texture attached, so drawing needs ensureFullStorage first, through bind, lock or
// framebuffer().
void Fbo::releaseStorage()
{
    PI_ASSERT(!locked_ && !uniform_);
    if (released_) return;
    released_ = true;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const uint8_t texel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// The target's own one-texel texture is deleted and replaced by the given one, which gets the same
// wrap and filter settings createTexture gives. It is then attached to this target's framebuffer,
// and both the texture and framebuffer bindings are put back afterwards.
void Fbo::adoptStorage(GLuint texture)
{
    PI_ASSERT(released_ && texture);
    released_ = false;
    glDeleteTextures(1, &texture_);
    texture_ = texture;
    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification_);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

void Fbo::ensureFullStorage()
{
    // A released target only gets its full storage back, without data; nothing is cleared, so its
    // content is undefined until drawn.
    if (released_) {
        released_ = false;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return;
    }
    if (!uniform_) return;
    uniform_ = false;
    // The uniform path fills the new full texture by clearing through the framebuffer. It
    // therefore saves every piece of GL state that clear touches, and restores each afterwards:
    // texture and framebuffer bindings, viewport, clear colour, colour mask and scissor enable.
    GLint previousTexture = 0, previousFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat clearColour[4] = {0, 0, 0, 0};
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    // The clear writes each byte exactly: b / 255 converts back to b.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    // With the scissor off and all four channels writable, the clear reaches every texel and every
    // byte.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(uniformColour_[0] / 255.0f, uniformColour_[1] / 255.0f, uniformColour_[2] / 255.0f,
                 uniformColour_[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

// Calls ensureFullStorage first, because a uniform or released target's framebuffer has a tiny
// texture attached. Every bind counts as a content change, since the caller is about to render.
// With clear, the target goes to transparent black and the clear colour is left at (0, 0, 0, 0).
void Fbo::bind(bool clear)
{
    ensureFullStorage();
    contentChanged();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    if (clear) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

// There is one saved slot: a second saveBinding before restoreBinding overwrites the first, so
// saves do not nest.
void Fbo::saveBinding()
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, savedViewport_);
}

void Fbo::restoreBinding()
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
    glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
}

// The binding is saved before bind(false) changes it, so unlock returns to the caller's
// framebuffer and viewport. The bind also bumps contentVersion.
void Fbo::lock()
{
    PI_ASSERT(!locked_);
    ensureFullStorage();
    locked_ = true;
    saveBinding();
    bind(false);
}

void Fbo::lockReadOnly() { lock(); }

void Fbo::lockRect(int, int, int, int, bool) { lock(); }

// Only the binding is restored here; pixels reach the GPU only through copyImage while the target
// is locked.
void Fbo::unlock()
{
    PI_ASSERT(locked_);
    locked_ = false;
    restoreBinding();
}

// A size mismatch returns quietly, before the lock is asserted. Otherwise the image's bytes are
// uploaded in order over the whole texture, and the caller's texture binding is restored.
void Fbo::copyImage(const RgbaImage& image)
{
    if (image.width() != width_ || image.height() != height_) return;
    PI_ASSERT(locked_ && "copyImage");
    ensureFullStorage();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels());
    contentChanged();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void Fbo::readImage(RgbaImage& image)
{
    // Reads from whatever framebuffer is bound, which inside a lock is this target's. The first
    // row returned is GL row 0.
    if (image.width() != width_ || image.height() != height_) return;
    PI_ASSERT(locked_ && "readImage");
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels());
}

RgbaImage Fbo::referWithImage()
{
    PI_ASSERT(locked_ && "referWithImage");
    // Made once, as width * height * 4 bytes computed in size_t, and reused by every later call
    // until the destructor.
    if (!readBuffer_) readBuffer_ = new uint8_t[static_cast<size_t>(width_) * height_ * 4];
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer_);
    return RgbaImage(reinterpret_cast<uint32_t*>(readBuffer_), width_, height_, width_);
}

void Fbo::copyPixels(int, int, int, int, const void*)
{
    PI_ASSERT(0 && "copyPixels is not supported by a plain render target");
}

void Fbo::readPixels(int x, int y, int w, int h, void* destination)
{
    PI_ASSERT(locked_ && "readPixels");
    // Clipped to the right and top edges: on a target 100 wide, x 90 with w 20 reads 10 columns.
    // An empty result reads nothing.
    w = std::min(w, width_ - x);
    h = std::min(h, height_ - y);
    if (w <= 0 || h <= 0) return;
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, destination);
}

void Fbo::readRowsFromGPU(int y0, int rows, uint8_t* destination)
{
    // Clipped to the height: on a target 100 high, y0 90 with rows 20 reads 10 rows.
    rows = std::min(rows, height_ - y0);
    if (y0 < 0 || rows <= 0) return;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // framebuffer() rather than framebuffer_, so a uniform or released target gets its full
    // storage before the read. Pack alignment 4 keeps each row at exactly width x 4 bytes.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, y0, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

GLuint Fbo::detachTexture()
{
    // Full storage comes first, so the caller gets a full-size texture. texture_ then becomes 0,
    // so this object no longer deletes it, though the framebuffer still has it attached.
    ensureFullStorage();
    const GLuint t = texture_;
    texture_ = 0;
    return t;
}

void Fbo::writeToStream(TStream& stream)
{
    writeRecordSize(stream);
    // Advances by the row each call returns; writeRecordRows returns height_ once no rows remain,
    // which ends the loop.
    for (int y = 0; y < height_;) y = writeRecordRows(stream, y);
}

void Fbo::writeRecordSize(TStream& stream)
{
    const int32_t w = width_, h = height_;
    stream.write(&w, 4);
    stream.write(&h, 4);
}

int Fbo::writeRecordRows(TStream& stream, int y)
{
    // A fresh band buffer is made per call. For a 2048 x 4096 target, rowsPerBand is 4 MiB / 8192
    // = 512 rows, so each band holds 4 MiB.
    const int rows = std::min(rowsPerBand(width_, height_), height_ - y);
    if (rows <= 0) return height_;
    std::vector<uint8_t> band(static_cast<size_t>(width_) * 4 * rows);
    const int next = readRecordRows(y, band.data());
    stream.write(band.data(), static_cast<int32_t>(band.size()));
    return next;
}

int Fbo::readRecordRows(int y, uint8_t* destination)
{
    // A band of rows at a time, so that the read-back rows are still in the cache when written.
    const int rows = std::min(rowsPerBand(width_, height_), height_ - y);
    if (rows <= 0) return height_;
    const size_t texels = static_cast<size_t>(width_) * rows;
    // A uniform target is answered from its colour, converted once to the CPU byte order, so
    // writing its record never forces its full storage.
    if (uniform_) {
        // The rows as the full target would give them, without making it.
        uint8_t texel[4] = {uniformColour_[0], uniformColour_[1], uniformColour_[2], uniformColour_[3]};
        toCpuOrder(texel, 1);
        for (size_t i = 0; i < texels; ++i) std::memcpy(destination + i * 4, texel, 4);
        return y + rows;
    }
    // Asserted unlocked. readRowsFromGPU binds this target's framebuffer itself and puts the
    // previous binding back.
    PI_ASSERT(!locked_);
    readRowsFromGPU(y, rows, destination);
    toCpuOrder(destination, texels);
    return y + rows;
}

Fbo* Fbo::readFromStream(TStream& stream, bool swapRB, int maxSide)
{
    int32_t w = 0, h = 0;
    // A short read of either size field gives null.
    if (stream.read(&w, 4) != 4 || stream.read(&h, 4) != 4) return nullptr;
    // With the default maxSide of 16384, rowBytes is at most 65536, and each band's byte count
    // stays near 4 MiB, well within int32.
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) return nullptr;

    // The rows go straight into the new target's texture, a band of rows at a time; the
    // texels are exactly those a nearest-filtered copy of the record would give.
    Fbo* target = Platform::get()->createFbo(w, h);
    const int rowBytes = w * 4;
    // The same band height that writeRecordRows uses for a target of this size.
    const int bandRows = rowsPerBand(w, h);
    std::vector<uint32_t> band(static_cast<size_t>(bandRows) * w);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, target->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A record of one colour (a mask or canvas nobody painted) becomes a uniform target.
    bool uniform = true;
    uint32_t firstWord = 0;
    for (int y = 0; y < h; y += bandRows) {
        const int rows = std::min(bandRows, h - y);
        const int32_t bytes = rows * rowBytes;
        // On a short read, the caller's texture binding is restored and the partly filled target
        // deleted before returning null.
        if (stream.read(band.data(), bytes) != bytes) {
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
            delete target;
            return nullptr;
        }
        if (swapRB) {
            for (size_t i = 0, n = static_cast<size_t>(rows) * w; i < n; ++i) {
                const uint32_t v = band[i];
                // Swaps bits 0-7 with bits 16-23 of each 32-bit word and keeps bits 8-15 and
                // 24-31: 0xAABBCCDD becomes 0xAADDCCBB.
                band[i] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
            }
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
        // The first word of the first band is the reference. Every later word must equal it, and
        // scanning stops at the first one that differs.
        if (y == 0) firstWord = band[0];
        for (size_t i = 0, n = static_cast<size_t>(rows) * w; uniform && i < n; ++i) uniform = band[i] == firstWord;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // The full upload counts as one change. makeUniform then swaps in the small texture and counts
    // another.
    target->contentChanged();
    if (uniform) {
        uint8_t colour[4];
        // The word's bytes in memory order, the order in which they were uploaded, become r, g, b
        // and a.
        std::memcpy(colour, &firstWord, 4);
        target->makeUniform(colour[0], colour[1], colour[2], colour[3]);
    }
    return target;
}
