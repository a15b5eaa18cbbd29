#pragma once
// Narrows a brush stroke's mask to what the person painted over, such as the lips inside a
// stroke that also went over the skin, teeth and shadow around them. The stroke mask is
// coarse (a texel covers several photo pixels); the photo is read at its full resolution.
//
// What was meant shows under the brush's centre as it went; what was not, on the ring just
// past the brush's edge. A centre on a lip line also sees skin, and the ring also holds the
// lips going on past the stroke's ends, so a colour is meant as far as it is more common
// under the centre than on the ring; when what is meant is redder and less yellow than what
// is around (lips against skin), a pixel must also be redder than half-way between them
// (when the centre ran along the skin past a thin lip, the part of the brush's disc redder
// than the ring is the lips, told by redness alone).
// The dark inside of a mouth never is meant. Of those, only the pixels joined to what was
// meant under the centre are (a reddish shadow past the lip line is not), and joined to them
// a pixel as red as the lips is meant though its colour is rare there (the lips' darker
// corners and shine). A joined patch much smaller than the largest is not meant either: it is
// reddish skin the brush's disc reached past the lip line. Each texel then holds the brush's own strength (without the colour
// match its dabs made) times the share of its pixels that are meant; which of them take the
// colour is decided again, per pixel, where the canvas is laid.

#include <vector>

class RgbaImage;

namespace strokeoutline {

// One dab of the stroke: its centre and the radius of the disc it covers, in photo pixels.
struct Dab {
    float x, y, radius;
};

// photo: the picture at full resolution (words with R in bits 16..23, G in 8..15, B in
// 0..7), valid within one and a half brush radii of the area; mask: the stroke mask (all four
// bytes equal), of which texels [x0, x1) x [y0, y1) are written; dabs: the stroke's. Returns
// false and leaves the mask as the dabs made it when what lay under the brush's centre
// cannot be told from the ring (a stroke over plain skin).
bool followOutline(const RgbaImage& photo, RgbaImage& mask, const std::vector<Dab>& dabs, int x0, int y0, int x1,
                   int y1);

} // namespace strokeoutline
