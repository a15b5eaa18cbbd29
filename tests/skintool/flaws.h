#pragma once
// Flaws painted onto the portrait for the retouch tools to mend, and the close-ups the
// colour tools work on: the colour stage acts on the photo's low band, so teeth and skin
// blotches must be large in the frame to reach it, as they are in a close-up.

#include "rgbaimage.h"

class MirovaSystem;

#include <cstdint>
#include <functional>
#include <vector>

namespace flaws {

// The portrait's side in the mode tests, and its face (photo pixels).
const int kSide = 512;
const int kFaceX = 145, kFaceY = 30, kFaceSide = 160;

// A square of the portrait that a close-up case scales up to the whole photo.
struct Crop {
    int x = 0, y = 0, side = 0;   // side 0: the whole portrait
    bool any() const { return side > 0; }
};
const Crop kFaceCrop{kFaceX, kFaceY, kFaceSide};
const Crop kMouthCrop{176, 98, 96};

// A mole of radius 2.5 pixels at (197, 128), dark brown with a soft edge.
void addMole(RgbaImage& image);
// Blends colour into the photo with a soft round edge: alpha `strength` inside radius r.
void addBlotch(RgbaImage& image, float cx, float cy, float r, const float colour[3], float strength);
// Stained teeth: the light pixels of the smile turned yellow.
void yellowTeeth(RgbaImage& image);
// Flushed, blotchy cheeks: the three blotches' centres and radii in the portrait.
struct Blotch {
    float x, y, r;
};
extern const Blotch kBlotches[3];
void redBlotches(RgbaImage& image);
// A square of the portrait scaled up to kSide x kSide (new image; the caller deletes it).
RgbaImage* closeUp(const RgbaImage& photo, Crop crop);
// Photo pixels of a render (B, G, R, A) as R, G, B, A.
std::vector<uint32_t> toRgba(const std::vector<uint32_t>& bgra);

// Light, warm and moderately saturated (R, G, B, A word): skin rather than hair, eyes or
// background.
bool isSkin(uint32_t rgba);

// Colour as a retoucher judges it: CIE Lab (D65) of an sRGB colour given as R, G, B bytes,
// the CIE76 difference and the chroma.
struct Lab {
    double L = 0, a = 0, b = 0;
};
Lab toLab(uint32_t rgba);
double deltaE(Lab p, Lab q);
double chroma(Lab p);
// Mean Lab of the pixels (R, G, B, A words, `width` wide) for which inside(x, y) holds.
Lab meanLab(const std::vector<uint32_t>& rgba, int width, const std::function<bool(int, int)>& inside);

} // namespace flaws
