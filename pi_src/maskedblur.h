#pragma once
// A render target blurred by a painted mask: the result mixes the source (mask 0) with
// three ever wider blurs of it (mask toward 1). With reblur set, every redo blurs the
// source again, weighting level 0 by the mask so that only painted areas are averaged
// together (skin is not smeared with what lies beside it). While such a mask holds 0
// everywhere (unpainted, a uniform target) the result is the source itself, and the blur
// levels and the result's target are not kept.

class DrawableMask;
class Fbo;
struct ChangedArea;
class GLBlurrer;
class Blitter;

class MaskedBlur {
public:
    // maskTarget, when given, is adopted as the mask; otherwise a new mask of half the
    // source's size (at least 1 x 1) filled 0. With own set, the source belongs to the
    // masked blur. Without reblur the source is blurred once, now.
    MaskedBlur(Fbo* source, bool reblur, bool own, Fbo* maskTarget, float radius);
    virtual ~MaskedBlur();
    MaskedBlur(const MaskedBlur&) = delete;
    MaskedBlur& operator=(const MaskedBlur&) = delete;

    void setDirty() { stale = true; }
    // The blurred source (null = the owned source); redrawn only when stale or missing.
    // The result belongs to the masked blur, or is the source while the mask is unpainted.
    // With area, the source and mask changed only inside it since the last render: only
    // what that reaches is redrawn, and area grows to what the result changed.
    Fbo* render(Fbo* source, ChangedArea* area = nullptr);
    // The first render in steps, for a caller that waits for each step's drawing before the
    // next: one pass of the blur per call, then the mix. True once the result holds what
    // render(source) would have drawn.
    bool firstRenderStep(Fbo* source);
    // A new blur radius (texture coordinates of the source's width); marks the result stale.
    void setRadius(float newRadius);

    bool isStale() const { return stale; }
    // Whether render has made a result since the masked blur was made.
    bool hasResult() const { return rendered_; }

    bool stale = true;
    bool reblur;
    float radius;
    GLBlurrer* blurrer = nullptr;
    Fbo* ownedSource = nullptr;
    Fbo* result = nullptr;
    DrawableMask* mask = nullptr;

private:
    // A reblurred mask that holds 0 everywhere: the mix gives the source exactly.
    bool unpainted() const;
    // Frees the blur levels and the result (unpainted: the source is the result).
    void dropLevelsAndResult();
    // Mixes the source with its blurs into the result (made when missing); area as in
    // render, the whole result drawn when whole.
    void mix(Fbo* source, ChangedArea* area, bool whole);

    Blitter* mixShader_ = nullptr;
    bool rendered_ = false;
    int firstRenderPasses_ = 0;
};
