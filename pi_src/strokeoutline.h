#pragma once
// Narrows a brush stroke's mask to the region of the photo the person painted over, such as
// the lips inside a stroke that also went over the skin around them. The stroke mask is
// coarse (a texel covers several photo pixels); the photo is read at its full resolution.
//
// What was meant is the colour under the brush's centre. What is around the stroke (its rim:
// the brush's soft edge and the texels just outside it) says what was not: skin, teeth,
// shadow, found as up to three colour groups, those unlike what was meant. Each photo pixel under the stroke is counted
// as meant when its colour is nearer that colour than every group of the rim; the dark
// inside of a mouth never is. Each texel keeps its brush strength, scaled by how many of its
// pixels are meant (a quarter of them is enough for full strength: which pixels of a texel
// take the colour is decided again, per pixel, where the canvas is laid).

#include <vector>

class RgbaImage;

namespace strokeoutline {

// One dab of the stroke: its centre and the radius of the disc it covers, in photo pixels.
struct Dab {
    float x, y, radius;
};

// centres: where the brush's centre went, in photo pixels. mask: the stroke mask (all four
// bytes equal); photo: the picture at full resolution (words
// with R in bits 16..23, G in 8..15, B in 0..7). Only texels in [x0, x1) x [y0, y1) are read
// and written, and only the photo pixels under them and their rim. Returns false and leaves
// the mask as it was when the stroke's own colour cannot be told from its rim (a stroke over
// plain skin).
bool followOutline(const RgbaImage& photo, RgbaImage& mask, const std::vector<Dab>& dabs, int x0,
                   int y0, int x1, int y1);

} // namespace strokeoutline
