/*
 * Keeps the photo, drawn at the view's size, in an offscreen target split into 64-pixel tiles,
 * with one flag per tile for whether that tile holds the photo yet. cover draws only the unflagged
 * tiles a rectangle touches, forget clears the flags so the same target is drawn again, and
 * release frees the target and its flags.
 */
#include "keptphoto.h"

#include "fbo.h"
#include "platform/platform.h"

#include <algorithm>

KeptPhoto::KeptPhoto() = default;

KeptPhoto::~KeptPhoto() = default;

bool KeptPhoto::keeps(int w, int h) const { return target_ && target_->width() == w && target_->height() == h; }

void KeptPhoto::forget() { std::fill(drawn_.begin(), drawn_.end(), false); }

void KeptPhoto::release()
{
    target_.reset();
    drawn_.clear();
    tilesX_ = tilesY_ = 0;
}

void KeptPhoto::cover(int w, int h, int x0, int y0, int x1, int y1, const DrawPhoto& drawPhoto)
{
    if (w < 1 || h < 1) return;
    if (!keeps(w, h)) {
        // Made again at the view's new size (the window was resized during the stroke).
        target_.reset(Platform::get()->createFbo(w, h));
        tilesX_ = (w + kTile - 1) / kTile;
        tilesY_ = (h + kTile - 1) / kTile;
        drawn_.assign(size_t(tilesX_) * size_t(tilesY_), false);
    }
    x0 = std::clamp(x0, 0, w), x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h), y1 = std::clamp(y1, 0, h);
    if (x0 >= x1 || y0 >= y1) return;
    // Tile ranges round outward, so every tile the rectangle touches is drawn whole: x0 70 and x1
    // 130 give tiles 1 and 2, pixels 64 to 191.
    const int tx0 = x0 / kTile, tx1 = (x1 + kTile - 1) / kTile;
    const int ty0 = y0 / kTile, ty1 = (y1 + kTile - 1) / kTile;
    bool bound = false;
    // The scissor switch and box are saved here so they can be put back as they were after
    // drawing.
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    for (int ty = ty0; ty < ty1; ++ty) {
        for (int tx = tx0; tx < tx1;) {
            if (drawn_[size_t(ty) * size_t(tilesX_) + size_t(tx)]) {
                ++tx;
                continue;
            }
            // A run of tiles not yet drawn along the row, drawn at once.
            int end = tx;
            while (end < tx1 && !drawn_[size_t(ty) * size_t(tilesX_) + size_t(end)]) {
                // Tiles are flagged as the run is gathered, before drawing; a run stops at the
                // first tile already drawn or at the rectangle's last tile.
                drawn_[size_t(ty) * size_t(tilesX_) + size_t(end)] = true;
                ++end;
            }
            // The target is bound only once a tile needs drawing, so a rectangle whose tiles are
            // all kept changes no GL state.
            if (!bound) {
                target_->saveBinding();
                target_->bind(false);
                glEnable(GL_SCISSOR_TEST);
                bound = true;
            }
            // GL counts rows from the bottom.
            const int left = tx * kTile, right = std::min(w, end * kTile);
            const int top = ty * kTile, bottom = std::min(h, (ty + 1) * kTile);
            glScissor(left, h - bottom, right - left, bottom - top);
            drawPhoto();
            tx = end;
        }
    }
    if (!bound) return;
    target_->restoreBinding();
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
}
