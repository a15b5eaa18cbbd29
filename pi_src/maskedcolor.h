#pragma once
// A band of the photo paired with its edit mask and a changed flag: the pipeline's middle
// detail band and its "hd2" mask. The mask is half the band's size.

class Blitter;
class DrawableMask;
class Fbo;

class MaskedColor {
public:
    // Takes source. The mask adopts maskTarget when given, else is a new mask (filled 0);
    // either way plot root 1.0, colour-difference exponent -2.0.
    MaskedColor(Fbo* source, Fbo* maskTarget, float r, float g, float b);
    virtual ~MaskedColor();
    MaskedColor(const MaskedColor&) = delete;
    MaskedColor& operator=(const MaskedColor&) = delete;

    // Deletes the old source and takes the new one; sets dirty.
    void setSource(Fbo* newSource);
    void setDirty() { dirty = true; }
    void clearDirty() { dirty = false; }
    bool isDirty() const { return dirty; }

    bool dirty = true;
    float color[3];
    Fbo* source = nullptr;
    DrawableMask* mask = nullptr;

private:
    Blitter* shader_ = nullptr;
};
