#pragma once
// Narrows a lip colour stroke's mask to the lips it went over, out to their lip line, at the
// photo's full resolution: the stroke mask is coarse (a texel covers several photo pixels).
//
// Lips stand out from the skin around them by their redness (red against yellow): the lips' level
// is read under the brush's centre as it went (its redder part, for a centre that ran along a thin
// lip's edge), the skin's on the ring just past the brush's edge (its less red part, where the
// brush was smaller than the lips). The pixels redder than half-way, joined to those in the inner
// half of the brush's disc, are surely lip; the ring's less red pixels are surely skin. Lips an
// earlier stroke coloured in part have two colours under the brush (the colour laid on them and
// their own): the disc's pixels clearly unlike the skin and redder than it are then lips of a
// second colour. Every pixel within reach (twice the disc's radius from the stroke's path, so that
// a lip is coloured out to its line, not to where the brush's edge happened to fall) is then the
// kind its colour (a*, b*, light) is more likely to be, weighed with its neighbours: a pale lip
// fading toward its line stays lip, grain and upscaling do not make it patchy. A fine wrinkle
// running into the lips is cut off (lips are a body, not a line), reddish patches of skin much
// smaller than the lips are dropped, and enclosed in the lips a crease or a shine is lip, as is
// the dark line between closed lips (a few pixels high with lip above and below it); the inside of
// an open mouth (teeth, the dark) is not. Each texel of the mask then holds the share of its
// pixels that are lip; which of them take the colour is decided again, per pixel, where the canvas
// is laid.
//
// The work is plain CPU work on pixels given to it (a photo area and the mask's texels), so it
// can run on any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class RgbaImage;

namespace strokeoutline {

// One dab of the stroke: its centre and the radius of the disc it covers, in photo pixels.
struct Dab {
    float x, y, radius;
};

// The lip pixels of a photo area: `width` x `height` flags (1: lip) for the photo pixels
// [x0, x0 + width) x [y0, y0 + height).
struct LipPixels {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<uint8_t> lip;
    bool operator()(int x, int y) const
    {
        return x >= x0 && y >= y0 && x < x0 + width && y < y0 + height &&
               lip[size_t(y - y0) * size_t(width) + size_t(x - x0)] != 0;
    }
};

// photo: the picture at full resolution (words with R in bits 16..23, G in 8..15, B in
// 0..7), valid within the photo pixels [x0, x1) x [y0, y1), which should hold the stroke's
// dabs and two of their radii around them; the lips within them. Returns false when the
// lips cannot be told from what is around them (a stroke over plain skin).
bool findLips(const RgbaImage& photo, const std::vector<Dab>& dabs, int x0, int y0, int x1, int y1, LipPixels& out);

// Writes into texels [x0, x1) x [y0, y1) of the stroke mask (all four bytes equal, the mask
// covering the photo of photoWidth x photoHeight) the share of each texel's pixels that are lip.
void writeShares(const LipPixels& lips, int photoWidth, int photoHeight, RgbaImage& mask, int x0, int y0, int x1,
                 int y1);

// Both: the mask's texels [x0, x1) x [y0, y1) narrowed to the lips. Returns false and leaves
// the mask as the dabs made it when the lips cannot be told from what is around them.
bool followOutline(const RgbaImage& photo, RgbaImage& mask, const std::vector<Dab>& dabs, int x0, int y0, int x1,
                   int y1);

} // namespace strokeoutline
