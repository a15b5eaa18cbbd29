#pragma once
// The rub-heal fill's search for the best source of one pixel, over the fill's planes.
// Two builds of the same search: a portable one and one with AVX2 instructions, chosen at
// run time by what the processor has. Both choose exactly the same source.

#include <cstddef>
#include <cstdint>

// The area the fill reads (the box and the search and patch reach around it) split into
// planes, rows `stride` apart, (0, 0) being band pixel (originX, originY).
struct PatchPlanes {
    const int16_t* colour[3] = {nullptr, nullptr, nullptr};   // the three colour bytes
    const int16_t* known = nullptr;   // -1 where the pixel is known, 0 where not
    // Bit j (0..16): pixel x + j of the same row is known. Valid while x + 16 is in the area.
    const uint32_t* rowBits = nullptr;
    int stride = 0;
    int originX = 0, originY = 0;
    int bandW = 0, bandH = 0;   // the whole band's size: patches never cross its border
};

namespace patchsearch {

enum { SearchRadius = 64, PatchRadius = 8, PatchSide = 2 * PatchRadius + 1 };
constexpr int32_t NoMatch = 0x7D00000;

// The source for band pixel (x, y): among the offsets (dx, dy) within SearchRadius, neither
// zero, the candidate of lowest patch cost, the earliest in scan order (rows from the top,
// columns from the left) among equals. The cost of a candidate is the mean over the pixels
// known in both 17 x 17 patches of the squared colour difference (integer division), and
// no candidate at all when fewer than 8 pixels count, the candidate's centre is not known
// or a patch would cross the band's border. hints: offsets to try first (they only make
// the search quicker: a low cost found early drops most candidates after one row).
// False when nothing fits.
using FindBest = bool (*)(const PatchPlanes& planes, int x, int y, const int hints[][2], int hintCount, int& bx, int& by);

bool findBestPortable(const PatchPlanes& planes, int x, int y, const int hints[][2], int hintCount, int& bx, int& by);
// Null when the program was built without it or the processor lacks AVX2.
FindBest avx2FindBest();

} // namespace patchsearch
