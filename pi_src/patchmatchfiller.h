#pragma once
// Rub heal: fills the painted area of the low band from its surroundings, ring by ring.
// Each iteration gives every unfilled pixel of the hole that touches at least two known
// pixels the centre of the best-matching 17 x 17 patch nearby (searched among pixels
// that were known when the iteration began).
//
// Each iteration runs on a pool of threads made once per fill; the result does not depend
// on their number, nor on whether the search uses the processor's vector instructions.
// The comparisons read planes of the area around the hole that are brought up to date
// after each iteration only where it filled (patchmatchsearch.h).
//
// While filling, the top byte of each 32-bit pixel (alpha in memory) holds flags:
// 0x01 known, 0x02 to fill. When the fill ends the band is whole again: every pixel has
// alpha 255, and pixels the fill could not reach keep their original colour.

#include "patchmatchsearch.h"
#include "rgbaimage.h"

#include <cstdint>
#include <memory>
#include <vector>

class WorkQueue;

class PatchMatchFiller {
public:
    enum : uint32_t { KnownFlag = 0x01000000u, FillFlag = 0x02000000u, ColourBits = 0x00FFFFFFu };
    enum { MaxIterations = 101, SearchRadius = patchsearch::SearchRadius, PatchRadius = patchsearch::PatchRadius };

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
    // False: the portable search even where the processor has AVX2 (same result, slower).
    void setVectorised(bool on);
    bool vectorised() const { return findBest_ != &patchsearch::findBestPortable; }
    int iterations() const { return iteration; }
    int pixelsToFill() const { return toFill_; }

private:
    // A pixel this iteration filled: its index in the reach area and its source's offset.
    struct Fill {
        int at;
        int dx, dy;
    };
    // One row of the box; returns the number of hole pixels seen and adds the pixels it
    // filled to filled. last: the offset of the worker's last match.
    int iterateRow(int y, std::vector<Fill>& filled, int last[2]) const;
    // The planes take the pixels this iteration filled.
    void updatePlanes(const std::vector<Fill>& filled);
    void finish();

    int32_t iteration = 0;
    RgbaImage image;   // a view: the caller's pixels
    int32_t boxMin[2] = {99999, 99999};
    int32_t boxMax[2] = {0, 0};
    int32_t boxSize[2] = {0, 0};

    // The area the fill reads: the box and the search and patch reach around it.
    int reachMin_[2] = {0, 0};
    int reachMax_[2] = {0, 0};
    int reachStride_ = 0;
    std::vector<uint32_t> original_;   // the reach area's pixels before flagging
    // The reach area as the search reads it, as it was when the iteration began.
    std::vector<int16_t> colour_[3];
    std::vector<int16_t> known_;
    std::vector<uint32_t> rowBits_;
    std::vector<uint8_t> hole_;   // 1 where the mask painted
    // Where each filled pixel took its colour from (dx, dy); neighbours' offsets are the
    // first candidates tried for a pixel, as a texture continues.
    std::vector<int8_t> sourceOffset_[2];
    PatchPlanes planes_;
    patchsearch::FindBest findBest_ = &patchsearch::findBestPortable;

    std::unique_ptr<WorkQueue> pool_;
    std::vector<std::vector<Fill>> filledBy_;   // per worker
    int toFill_ = 0;
    int threadCount_ = 0;
    bool finished_ = false;
};
