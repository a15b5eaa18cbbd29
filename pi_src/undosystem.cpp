/*
 * Keeps undo steps as a singly linked list, newest first, each holding a saved rectangle of RGBA
 * pixels. addDirtyArea grows the rectangle a stroke touches. push copies that rectangle out of the
 * snapshot (or out of the target), then brings the snapshot up to date and empties the rectangle.
 * pop writes the newest rectangle back into the target and refreshes the snapshot over the same
 * area. So after each push or pop the snapshot matches the target again. trim caps the list at
 * MaxEntries after each push.
 */
#include "undosystem.h"
#include "AppLog.h"

#include "blitter.h"
#include "fbo.h"
#include "piassert.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

UndoSystem::~UndoSystem() { clear(); }

void UndoSystem::emptyDirtyRect()
{
    // These values mean an empty rectangle: any added area lowers the minimums and raises the
    // maximums past them.
    minX_ = minY_ = 10000;
    maxX_ = maxY_ = -1;
}

void UndoSystem::freeEntries(UndoEntry* first)
{
    while (first) {
        UndoEntry* next = first->next;
        delete first;
        first = next;
    }
}

int UndoSystem::entryCount() const
{
    int n = 0;
    for (UndoEntry* e = head_; e; e = e->next) ++n;
    return n;
}

void UndoSystem::reset(Fbo* target, bool holdOriginal, bool withSnapshot)
{
    // Binding the same target again keeps its entries and snapshot.
    if (target == target_) return;
    holdOriginal_ = holdOriginal;
    freeEntries(head_);
    head_ = nullptr;
    emptyDirtyRect();
    target_ = target;
    if (!target_) return;
    if (withSnapshot) {
        snapshot(target_);
    } else {
        // Without a new snapshot, the old one would be of another target.
        delete snapshot_;   // another target's
        snapshot_ = nullptr;
    }
    width_ = target_->width();
    height_ = target_->height();
    LOG_DEBUG(Engine, "Resetting undo : %d, %d\n", width_, height_);
}

void UndoSystem::addDirtyArea(int x, int y, int r)
{
    // Each area is padded by one pixel and clamped to the target. Example: x = 5, r = 3 on a
    // 100-wide target gives columns 1 to 9.
    int left = std::max(x - r - 1, 0), top = std::max(y - r - 1, 0);
    if (left > width_) left = width_ - 1;
    if (top > height_) top = height_ - 1;
    int right = x + r + 1, bottom = y + r + 1;
    if (x + r < -1) right = 0;
    if (y + r < -1) bottom = 0;
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    minX_ = std::min(minX_, left);
    minY_ = std::min(minY_, top);
    maxX_ = std::max(maxX_, right);
    maxY_ = std::max(maxY_, bottom);
}

void UndoSystem::push(bool fromSnapshot)
{
    if (!target_) return;
    // When the original is held, the first entry saves the whole image, so undoing everything gets
    // back to the start.
    if (holdOriginal_ && !head_) {
        LOG_DEBUG(Engine, "%s", "holding original. overriding dirtyrect to full image.");
        minX_ = minY_ = 0;
        maxX_ = width_;
        maxY_ = height_;
    }
    // A target resized since reset is not saved; the dirty rectangle stays as it is.
    if (target_->width() != width_ || target_->height() != height_) return;
    const int w = maxX_ - minX_, h = maxY_ - minY_;
    if (w <= 0 || h <= 0) return;
    LOG_DEBUG(Engine, "UNDO::push(): at (%d,%d) size: %d, %d\n", minX_, minY_, w, h);

    // The new entry becomes the head, ahead of the older ones.
    auto* entry = new UndoEntry{minX_, minY_, maxX_, maxY_, w, h, {}, head_};
    entry->pixels.resize(static_cast<size_t>(w) * h);
    PI_ASSERT(snapshot_ || !fromSnapshot);
    Fbo* source = fromSnapshot ? snapshot_ : target_;
    // Pixels are copied row by row, 4 bytes each, from the locked rectangle into the entry.
    source->lockRect(minX_, minY_, w, h, true);
    RgbaImage view = source->referWithImage();
    for (int i = 0; i < h; ++i)
        std::memcpy(&entry->pixels[static_cast<size_t>(i) * w], view.row(minY_ + i) + minX_,
                    static_cast<size_t>(w) * 4);
    source->unlock();
    head_ = entry;

    // Only the saved rectangle changed since the last snapshot: refresh just that.
    refreshSnapshot(minX_, minY_, w, h);
    emptyDirtyRect();
    trim();
}

void UndoSystem::trim()
{
    UndoEntry* e = head_;
    if (!holdOriginal_) {
        // Walks to the twelfth entry and frees everything after it.
        for (int i = 1; e && i < MaxEntries; ++i) e = e->next;
        if (e) {
            freeEntries(e->next);
            e->next = nullptr;
        }
        return;
    }
    if (entryCount() <= MaxEntries) return;
    // Keep the 11 newest and the oldest (the full image saved by the first push).
    for (int i = 1; i < MaxEntries - 1; ++i) e = e->next;
    UndoEntry* oldest = e;
    while (oldest->next) oldest = oldest->next;
    // The entries between the eleventh and the oldest are freed; the oldest is linked straight
    // after the eleventh.
    UndoEntry* doomed = e->next;
    e->next = oldest;
    while (doomed != oldest) {
        UndoEntry* next = doomed->next;
        delete doomed;
        doomed = next;
    }
}

void UndoSystem::pop()
{
    if (!target_ || !head_) return;
    UndoEntry* e = head_;
    LOG_DEBUG(Engine, "UNDO::pop(): at (%d,%d) size: %d, %d\n", e->minX, e->minY, e->w, e->h);
    if (e->w > 0 && e->h > 0) {
        // The last argument differs from push's lock, as here pixels are written into the target
        // rather than read.
        target_->lockRect(e->minX, e->minY, e->w, e->h, false);
        RgbaImage view = target_->referWithImage();
        for (int i = 0; i < e->h; ++i)
            std::memcpy(view.row(e->minY + i) + e->minX, &e->pixels[static_cast<size_t>(i) * e->w],
                        static_cast<size_t>(e->w) * 4);
        target_->unlock();
    }
    head_ = e->next;
    // The snapshot takes the restored pixels, so the next push saves them as the state before the
    // next stroke.
    refreshSnapshot(e->minX, e->minY, e->w, e->h);
    emptyDirtyRect();
    delete e;
}

void UndoSystem::clear()
{
    freeEntries(head_);
    head_ = nullptr;
    delete snapshot_;
    snapshot_ = nullptr;
    target_ = nullptr;
    width_ = height_ = 0;
    holdOriginal_ = false;
    emptyDirtyRect();
}

void UndoSystem::snapshot(Fbo* source)
{
    // A snapshot of another size is dropped and made again at the source's size.
    if (snapshot_ && (snapshot_->width() != source->width() || snapshot_->height() != source->height())) {
        delete snapshot_;
        snapshot_ = nullptr;
    }
    if (!snapshot_) snapshot_ = Platform::get()->createFbo(source->width(), source->height());
    Platform* platform = Platform::get();
    snapshot_->saveBinding();
    snapshot_->bind(false);
    Blitter* copy = platform->defaultBlitter();
    copy->begin(1, 1, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source->texture());
    copy->draw(Affine2D::identity());
    copy->end();
    snapshot_->restoreBinding();
    // A full copy agrees with the target everywhere, so no dirty area is left to save.
    emptyDirtyRect();
}

void UndoSystem::refreshSnapshot(int x, int y, int w, int h)
{
    if (!snapshot_ || !target_) return;
    // Clips the rectangle to the snapshot. Example: x = -5, w = 20 becomes x = 0, w = 15.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    w = std::min(x + w, snapshot_->width()) - x0;
    h = std::min(y + h, snapshot_->height()) - y0;
    x = x0;
    y = y0;
    if (w <= 0 || h <= 0) return;
    Platform* platform = Platform::get();
    snapshot_->saveBinding();
    snapshot_->bind(false);
    glEnable(GL_SCISSOR_TEST);
    // The identity draw covers the whole target, and the scissor keeps only the rectangle.
    glScissor(x, y, w, h);
    Blitter* copy = platform->defaultBlitter();
    copy->begin(1, 1, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, target_->texture());
    // Texel-exact copy: the snapshot samples the target one texel per pixel.
    copy->draw(Affine2D::identity());
    copy->end();
    glDisable(GL_SCISSOR_TEST);
    snapshot_->restoreBinding();
}

void UndoSystem::refreshNewest()
{
    if (head_) refreshSnapshot(head_->minX, head_->minY, head_->w, head_->h);
}

void UndoSystem::ensureSnapshot()
{
    if (!target_ || snapshot_) return;
    // Taken now, the snapshot would hold a change not yet pushed.
    PI_ASSERT(maxX_ < 0);
    snapshot(target_);
}

bool UndoSystem::nextUndoRect(int& minX, int& minY, int& maxX, int& maxY) const
{
    if (!target_ || !head_) return false;
    minX = head_->minX;
    minY = head_->minY;
    // The stored w and h give an exclusive right and bottom edge.
    maxX = head_->minX + head_->w;
    maxY = head_->minY + head_->h;
    return true;
}
