#pragma once
// The photo as the screen shows it, kept at the view's size under a mask stroke's overlay
// (the photo does not change under such a stroke), drawn tile by tile as the stroke's frames
// first need each part of the view: a stroke's first frame no longer draws the whole view
// once before it shows a dab, and a frame limited to a part of the view draws only what
// that part still lacks. Each tile is drawn as a whole view would draw it (the drawing is
// per pixel), so the kept pixels are those of the whole view drawn at once.

#include <functional>
#include <memory>
#include <vector>

class Fbo;

class KeptPhoto {
public:
    // Draws the view's photo over the bound target (its view's size), cleared to the view's
    // background where the scissor lets it through.
    using DrawPhoto = std::function<void()>;

    KeptPhoto();
    ~KeptPhoto();
    KeptPhoto(const KeptPhoto&) = delete;
    KeptPhoto& operator=(const KeptPhoto&) = delete;

    // The part x0 <= x < x1, y0 <= y < y1 of a view of w x h pixels (from its top-left
    // corner) kept, drawn where it was not yet; a target of another size is made again.
    // Leaves the framebuffer, the viewport and the scissor as they were.
    void cover(int w, int h, int x0, int y0, int x1, int y1, const DrawPhoto& drawPhoto);
    void coverAll(int w, int h, const DrawPhoto& drawPhoto) { cover(w, h, 0, 0, w, h, drawPhoto); }
    // The target, nullptr before the first cover or once released.
    const Fbo* target() const { return target_.get(); }
    bool keeps(int w, int h) const;
    // Nothing kept: the photo is drawn again where it is next needed.
    void forget();
    // The target goes (the stroke ended).
    void release();

private:
    static constexpr int kTile = 64;
    std::unique_ptr<Fbo> target_;
    int tilesX_ = 0, tilesY_ = 0;
    std::vector<bool> drawn_;
};
