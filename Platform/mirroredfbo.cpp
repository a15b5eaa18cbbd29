/*
 * Keeps a registry of every live target for census and moves pixels between the GL framebuffer or
 * texture and the CPU mirror. A lock clips its rectangle, allocates a full-size mirror and reads
 * the rectangle back through a packed scratch buffer, swapping bytes 0 and 2 of each pixel on the
 * way. Unlock sends the same rectangle back the same way when the lock was writable. The copy and
 * view methods work only on the mirror, so they must run between a lock and its unlock.
 */
#include "mirroredfbo.h"

#include "piassert.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The registry and its mutex are function-local statics, so they exist before the first target is
// constructed, whatever order static objects are made in.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const MirroredFbo*>& registry()
{
    static std::set<const MirroredFbo*> live;
    return live;
}

// Swaps bytes 0 and 2 of each pixel while copying a row (R, G, B, A <-> B, G, R, A).
void swapCopyRow(uint8_t* dst, const uint8_t* src, int pixels)
{
    // Each pixel goes through memcpy into a word, so neither buffer needs 4-byte alignment. dst
    // may equal src, as in toCpuOrder's in-place swap, because a pixel is read whole before it is
    // written.
    auto* d = reinterpret_cast<uint32_t*>(dst);
    auto* s = reinterpret_cast<const uint32_t*>(src);
    for (int i = 0; i < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, s + i, 4);
        v = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        std::memcpy(d + i, &v, 4);
    }
}

} // namespace

// Rows are rounded up to a multiple of 64 bytes: width 100 gives 400 bytes, stored as 448.
MirroredFbo::MirroredFbo(int width, int height) : Fbo(width, height), stride_(((width * 4) + 63) & ~63)
{
    // Magnified, a mirrored target shows its texels as they are in the mirror.
    magnification_ = GL_NEAREST;
    // Registered under the mutex so that census on another thread never walks the set while it
    // changes.
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().insert(this);
}

MirroredFbo::~MirroredFbo()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(this);
}

// Groups live targets by (width, height). The mirror and scratch sizes are the ones allocated at
// this moment, so an unlocked target adds zero to mirrorBytes.
std::map<std::pair<int, int>, MirroredFbo::SizeCount> MirroredFbo::census()
{
    std::map<std::pair<int, int>, SizeCount> sizes;
    std::lock_guard<std::mutex> lock(registryMutex());
    for (const MirroredFbo* target : registry()) {
        SizeCount& count = sizes[{target->width_, target->height_}];
        ++count.targets;
        count.uniform += target->uniform_ ? 1 : 0;
        count.texelBytes += target->released_ ? size_t(4)
                            : target->uniform_ ? size_t(target->uniformTextureWidth()) * target->uniformTextureHeight() * 4
                                               : size_t(target->width_) * target->height_ * 4;
        count.mirrorBytes += target->mirrorBytes_ + target->scratchBytes_;
    }
    return sizes;
}

void MirroredFbo::lock() { beginLock(0, 0, width_, height_, false); }

void MirroredFbo::lockReadOnly() { beginLock(0, 0, width_, height_, true); }

void MirroredFbo::lockRect(int x, int y, int w, int h, bool readOnly)
{
    // Clips the rectangle to the target and treats a negative size as zero: on a width of 100, x =
    // -10 and w = 30 lock columns 0 to 19. A rectangle wholly outside still locks, but nothing is
    // downloaded.
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + std::max(w, 0), 0, width_), y1 = std::clamp(y + std::max(h, 0), 0, height_);
    beginLock(x0, y0, x1 - x0, y1 - y0, readOnly);
}

void MirroredFbo::beginLock(int x, int y, int w, int h, bool readOnly)
{
    // Locks do not nest: a second lock before unlock trips the assertion.
    PI_ASSERT(!locked_);
    ensureFullStorage();
    locked_ = true;
    readOnly_ = readOnly;
    lockX_ = x;
    lockY_ = y;
    lockW_ = w;
    lockH_ = h;
    // Not cleared: a large block comes from the system as untouched pages, and only the
    // locked area's pages are ever written.
    mirrorBytes_ = static_cast<size_t>(stride_) * height_;
    // The mirror always spans the whole target, even for a rectangle lock, so mirrorRow and the
    // copy methods index it by the target's own coordinates.
    mirror_.reset(new uint8_t[mirrorBytes_]);
    if (w > 0 && h > 0) download(x, y, w, h);
}

void MirroredFbo::unlock()
{
    PI_ASSERT(locked_);
    locked_ = false;
    // Only a writable lock with a non-empty rectangle sends pixels back and signals a change; a
    // read-only lock leaves the GPU texels as they were.
    if (!readOnly_ && lockW_ > 0 && lockH_ > 0) {
        upload(lockX_, lockY_, lockW_, lockH_);
        contentChanged();
    }
    mirror_.reset();
    mirrorBytes_ = 0;
}

uint8_t* MirroredFbo::scratch(size_t bytes)
{
    // Replaces any earlier buffer, and its size is recorded so that census counts it while the
    // transfer lasts.
    scratch_.reset(new uint8_t[bytes]);
    scratchBytes_ = bytes;
    return scratch_.get();
}

void MirroredFbo::download(int x, int y, int w, int h)
{
    GLint previous = 0;
    // The caller's framebuffer binding is saved and restored, so a read-back does not disturb the
    // render state. Pack alignment 4 with rows of w x 4 bytes leaves no padding, which matches the
    // scratch layout.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint8_t* rows = scratch(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Mirror row y + row takes GL row y + row, so rows keep GL's numbering with no vertical flip.
    for (int row = 0; row < h; ++row) swapCopyRow(mirrorRow(y + row) + x * 4, rows + static_cast<size_t>(row) * w * 4, w);
    scratch_.reset();
    scratchBytes_ = 0;
}

void MirroredFbo::toCpuOrder(uint8_t* texels, size_t count) const
{
    for (size_t done = 0; done < count;) {
        // Works in runs of at most 2^20 pixels so that the count fits the int that swapCopyRow
        // takes.
        const int pixels = static_cast<int>(std::min<size_t>(count - done, 1 << 20));
        swapCopyRow(texels + done * 4, texels + done * 4, pixels);
        done += static_cast<size_t>(pixels);
    }
}

void MirroredFbo::upload(int x, int y, int w, int h)
{
    uint8_t* rows = scratch(static_cast<size_t>(w) * h * 4);
    // The mirror's padded rows are packed into scratch with the swap undone, then written with the
    // texture binding saved and restored around the call.
    for (int row = 0; row < h; ++row) swapCopyRow(rows + static_cast<size_t>(row) * w * 4, mirrorRow(y + row) + x * 4, w);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    scratch_.reset();
    scratchBytes_ = 0;
}

void MirroredFbo::copyImage(const RgbaImage& image)
{
    // A size mismatch is ignored silently, before the lock assertion. The image's pitch counts
    // pixels, hence the x 4.
    if (image.width() != width_ || image.height() != height_) return;
    PI_ASSERT(locked_ && "copyImage");
    copyRows(mirrorRow(0), stride_, image.pixels(), image.pitch() * 4, width_ * 4, height_);
}

void MirroredFbo::readImage(RgbaImage& image)
{
    if (image.width() != width_ || image.height() != height_) return;
    PI_ASSERT(locked_ && "readImage");
    copyRows(image.pixels(), image.pitch() * 4, mirrorRow(0), stride_, width_ * 4, height_);
}

RgbaImage MirroredFbo::referWithImage()
{
    PI_ASSERT(locked_ && "referWithImage");
    // The view aliases the mirror with a pitch of stride_/4 pixels and is valid only until unlock
    // frees the mirror.
    return RgbaImage(reinterpret_cast<uint32_t*>(mirror_.get()), width_, height_, stride_ / 4);
}

void MirroredFbo::copyPixels(int x, int y, int w, int h, const void* source)
{
    PI_ASSERT(locked_ && "copyPixels");
    PI_ASSERT(x >= 0 && y >= 0);
    // Clips only at the right and bottom edges: on a width of 100, x = 90 and w = 20 give 40 bytes
    // (10 pixels) a row. Source rows are read rowBytes apart.
    const int rowBytes = std::min(w, width_ - x) * 4;
    const int rows = std::min(h, height_ - y);
    if (rowBytes <= 0 || rows <= 0) return;
    copyRows(mirrorRow(y) + x * 4, stride_, source, rowBytes, rowBytes, rows);
}

void MirroredFbo::readPixels(int x, int y, int w, int h, void* destination)
{
    PI_ASSERT(locked_ && "readPixels");
    PI_ASSERT(x >= 0 && y >= 0);
    // As in copyPixels, destination rows are written packed, rowBytes apart.
    const int rowBytes = std::min(w, width_ - x) * 4;
    const int rows = std::min(h, height_ - y);
    if (rowBytes <= 0 || rows <= 0) return;
    copyRows(destination, rowBytes, mirrorRow(y) + x * 4, stride_, rowBytes, rows);
}
