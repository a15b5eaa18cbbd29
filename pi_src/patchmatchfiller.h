#pragma once
// Rub heal: fills the painted area of the low band from its surroundings, ring by ring.
// Each iteration gives every unfilled pixel of the hole that touches at least two known
// pixels the centre of the best-matching 17 x 17 patch nearby (searched among pixels
// that were known when the iteration began).
//
// While filling, the top byte of each 32-bit pixel (alpha in memory) holds flags:
// 0x01 known, 0x02 to fill. When the fill ends the band is whole again: every pixel has
// alpha 255, and pixels the fill could not reach keep their original colour.

#include "rgbaimage.h"

#include <cstdint>
#include <vector>

class PatchMatchFiller {
public:
    enum : uint32_t { KnownFlag = 0x01000000u, FillFlag = 0x02000000u, ColourBits = 0x00FFFFFFu };
    enum { MaxIterations = 101, SearchRadius = 64, PatchRadius = 8 };
    static constexpr int32_t NoMatch = 0x7D00000;

    // image: view of the band's pixels (locked by the caller for the filler's lifetime);
    // mask: view of the stroke mask, any texel that is not all-zero bytes is painted.
    PatchMatchFiller(const RgbaImage& image, const RgbaImage& mask);
    // Finishes the fill when the caller stopped early, so no flag byte stays in the band.
    ~PatchMatchFiller();
    PatchMatchFiller(const PatchMatchFiller&) = delete;
    PatchMatchFiller& operator=(const PatchMatchFiller&) = delete;

    // One ring; true when the fill is finished (after 101 iterations, or as soon as an
    // iteration fills nothing). The last call restores alpha and unfilled colours.
    bool iterate();

    // Worker threads for each iteration (0: one per core). The result does not depend on it.
    void setThreadCount(int count) { threadCount_ = count; }
    int iterations() const { return iteration; }
    int pixelsToFill() const { return toFill_; }

private:
    // One row of the box; returns the number of hole pixels seen and counts the fills.
    // hint: the offset of the last match, a good first candidate for the next pixel.
    int iterateRow(int y, int& filled, int hint[2]) const;
    bool findBest(int x, int y, const int hint[2], int& bx, int& by) const;
    // The patch cost of (x, y) against (u, v) in working, exact when below limit; NoMatch
    // (at least limit) as soon as it cannot be.
    int32_t patchCost(int x, int y, int u, int v, int32_t limit) const;
    void finish();

    int32_t iteration = 0;
    RgbaImage working;
    RgbaImage image;   // a view: the caller's pixels
    int32_t boxMin[2] = {99999, 99999};
    int32_t boxMax[2] = {0, 0};
    int32_t boxSize[2] = {0, 0};

    // The area the fill reads: the box and the search and patch reach around it.
    int reachMin_[2] = {0, 0};
    int reachMax_[2] = {0, 0};
    std::vector<uint32_t> original_;   // the reach area's pixels before flagging
    // working's reach area split into planes for the patch comparisons: the three colour
    // bytes and the known flag (0 or 1), one int32 each, rows reachStride_ apart.
    std::vector<int32_t> planes_[4];
    int reachStride_ = 0;
    int toFill_ = 0;
    int threadCount_ = 0;
    bool finished_ = false;
};
