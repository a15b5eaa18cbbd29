#pragma once
// What a spot heal takes as the spot. A click heals the brush circle, but a circle much larger
// than the blemish under its middle (a mole by a smile line, clicked with the brush set for
// a cheek) would take with it the folds, the lips' corner and the shading around the
// blemish, which the copy cannot bring back as they were. So the circle's middle is looked
// at ring by ring (each ring's median colour, which a fold crossing it barely moves): where
// the rings, from some radius out, have the colour of the skin just beyond them and the
// middle does not, a blemish of that radius lies there, and only it is healed. A large
// circle whose middle holds no blemish lies over features (an eye and its brow, a mouth's
// corner) that no skin elsewhere continues: it heals nothing.

class RgbaImage;

// The radius (pixels) of a blemish centred at (x, y) of the image, no larger than 0.6 of
// `radius`; 0 when the middle of the circle holds none (it is skin like the rest, or what
// lies there is larger, or lies among other things: an eye, a mouth's corner). `bgra`: the
// image's bytes are B, G, R, A (a render target's CPU order).
float blemishRadius(const RgbaImage& image, bool bgra, float x, float y, float radius);
