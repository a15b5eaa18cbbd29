#pragma once
// The spot heal's copy into the three frequency bands, on the CPU.
//
// The photo the bands add up to (low band + middle detail + fine detail, each sampled as
// the combiner samples it) is healed as one picture: over a disc of radius r the skin of
// the source disc is laid in, its light bent to the light around the spot by a harmonic
// field (the smooth part, to second order, of the differences just outside the disc), full
// strength to 0.85 r (at least two pixels short of the end) and fading out by 1.05 r; an
// edge crossing the disc takes on the contrast it has where it enters and leaves it. The
// change is then split into the bands as the blur
// pyramid split the photo: its low-pass goes into the low band, the next band into the
// middle detail, and the fine detail takes exactly what remains. So the low band loses the
// blurred halo the spot left around itself, and a later Smooth or Clean, which blurs the
// low band and takes the details away, finds no spot to bring back; the bands still add
// up to the healed picture everywhere (to the fine detail's step of two levels).

class Fbo;

class BandHeal {
public:
    // Bands as the pipe holds them: fine detail photo size, middle detail and low band
    // smaller; every one covers the whole photo (B, G, R, A bytes, details stored at 127
    // codes per unit around 128).
    BandHeal(Fbo* fine, Fbo* middle, Fbo* low);

    // Heals the disc of radius r around (x, y) from the one around (sx, sy) (photo pixels),
    // turned by `angle` radians about its centre (each pixel then takes the source's nearest
    // pixel, so the grain stays as sharp as it was). Returns the radius around (x, y) within
    // which the bands changed.
    float heal(float x, float y, float r, float sx, float sy, float angle = 0);
    // The radius heal returns for the same disc and source, before it is healed.
    float changedRadius(float x, float y, float r, float sx, float sy) const;

    // How far the low band's change reaches beyond the disc, in photo pixels.
    float reach() const;

    // The full-strength disc and the end of the fade, in units of r.
    static constexpr float kInner = 0.85f;
    static constexpr float kOuter = 1.05f;

private:
    Fbo* fine_;
    Fbo* middle_;
    Fbo* low_;
    int width_, height_;
    // The sigmas of the pyramid's two blurs, in photo pixels (x, y).
    float sigma0_[2], sigma1_[2];
};
