#pragma once
// The search itself, written once over a row kernel and compiled once per instruction set
// (patchmatchsearch.cpp, patchmatchsearch_avx2.cpp). Everything here has internal linkage,
// so the two builds never mix.
//
// The choice equals a plain scan that computes every candidate's cost in full; what makes
// it quick only ever drops candidates that cannot win:
// - the hints are tried first, so a good cost is known early;
// - a candidate's sum of squared differences only grows as rows are added, and its count of
//   pixels is at most the number of known pixels in the target's patch (n), so once the
//   partial sum reaches limit * n the mean cannot get below limit;
// - the target's rows are added fullest first (rows with no known pixel are skipped), so
//   that bound is usually reached after one row;
// - the 17th column and the exact count are only worked out for candidates still in the race.

#include "patchmatchsearch.h"

namespace {

using namespace patchsearch;

// The target patch, worked out once for all candidates.
struct TargetPatch {
    size_t at = 0;   // the patch's top-left in the planes
    uint32_t bits[PatchSide] = {};   // known pixels of each row
    size_t rows[PatchSide] = {};   // offsets of the rows with a known pixel among the first 16 columns, fullest first
    int rowCount = 0;
    int lastColumn[PatchSide] = {};   // rows whose 17th pixel is known
    int lastColumnCount = 0;
    int known = 0;   // known pixels in the whole patch
};

// Own helpers rather than the standard library's templates: a template instantiated in both
// builds could be linked from the AVX2 one into the portable one.
inline int bitCount(uint32_t v) { return __builtin_popcount(v); }
inline int smaller(int a, int b) { return a < b ? a : b; }
inline int larger(int a, int b) { return a > b ? a : b; }

inline void prepareTarget(const PatchPlanes& p, int x, int y, TargetPatch& t)
{
    // Rows far apart tell more about a candidate than neighbours do: among rows equally
    // full, this order spreads them out.
    static const int spread[PatchSide] = {0, 16, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    const int R = PatchRadius;
    t.at = size_t(y - R - p.originY) * p.stride + size_t(x - R - p.originX);
    int counts[PatchSide];
    for (int r = 0; r < PatchSide; ++r) {
        t.bits[r] = p.rowBits[t.at + size_t(r) * p.stride] & 0x1FFFFu;
        t.known += bitCount(t.bits[r]);
        counts[r] = bitCount(t.bits[r] & 0xFFFFu);
        if (t.bits[r] & 0x10000u) t.lastColumn[t.lastColumnCount++] = r;
    }
    int order[PatchSide];
    for (int k = 0; k < PatchSide; ++k) {
        const int r = spread[k];
        if (counts[r] == 0) continue;
        // Insertion by count, fullest first; equal counts keep the spread order.
        int i = t.rowCount++;
        while (i > 0 && counts[order[i - 1]] < counts[r]) {
            order[i] = order[i - 1];
            --i;
        }
        order[i] = r;
    }
    for (int i = 0; i < t.rowCount; ++i) t.rows[i] = size_t(order[i]) * p.stride;
}

// The patch cost of the candidate whose patch starts at `candidate`, exact when below
// limit; NoMatch (at least limit) as soon as it cannot be.
template <class Rows>
inline __attribute__((always_inline)) int32_t patchCost(const PatchPlanes& p, const TargetPatch& t, size_t candidate, int32_t limit)
{
    const int64_t bound = int64_t(limit) * t.known;
    int64_t sum = 0;
    for (int i = 0; i < t.rowCount; ++i) {
        const size_t row = t.rows[i];
        sum += Rows::sixteen(p, t.at + row, candidate + row);
        if (sum >= bound) return NoMatch;
    }
    for (int i = 0; i < t.lastColumnCount; ++i) {
        const size_t a = t.at + size_t(t.lastColumn[i]) * p.stride + 16;
        const size_t b = candidate + size_t(t.lastColumn[i]) * p.stride + 16;
        if (!p.known[b]) continue;
        for (int c = 0; c < 3; ++c) {
            const int32_t d = int32_t(p.colour[c][a]) - int32_t(p.colour[c][b]);
            sum += d * d;
        }
    }
    if (sum >= bound) return NoMatch;
    int n = 0;
    for (int r = 0; r < PatchSide; ++r) n += bitCount(t.bits[r] & p.rowBits[candidate + size_t(r) * p.stride]);
    if (n < 8) return NoMatch;
    return int32_t(sum / n);
}

template <class Rows>
bool findBestWith(const PatchPlanes& p, int x, int y, const int hints[][2], int hintCount, int& bx, int& by)
{
    const int R = PatchRadius, S = SearchRadius;
    if (x < R || y < R || x >= p.bandW - R || y >= p.bandH - R) return false;
    TargetPatch t;
    prepareTarget(p, x, y, t);
    if (t.known < 8) return false;

    // Candidates whose patch would cross the band's border are never in the race.
    const int dxMin = larger(-S, R - x), dxMax = smaller(S, p.bandW - R - 1 - x);
    const int dyMin = larger(-S, R - y), dyMax = smaller(S, p.bandH - R - 1 - y);
    const int side = 2 * S + 1;
    auto order = [&](int dx, int dy) { return (dy + S) * side + dx + S; };
    const size_t origin = size_t(y - p.originY) * p.stride + size_t(x - p.originX);
    auto cost = [&](int dx, int dy, int32_t limit) __attribute__((always_inline)) -> int32_t {
        const size_t centre = origin + ptrdiff_t(dy) * p.stride + dx;
        if (!p.known[centre]) return NoMatch;
        return patchCost<Rows>(p, t, centre - size_t(R) * p.stride - R, limit);
    };

    int32_t best = NoMatch;
    int bestOrder = side * side;
    bool found = false;
    // The winner is the least (cost, scan order) pair, whatever order the candidates are
    // tried in: an earlier candidate also wins on an equal cost; nothing wins at NoMatch.
    auto consider = [&](int dx, int dy) __attribute__((always_inline)) {
        const int index = order(dx, dy);
        if (index == bestOrder) return;
        const int32_t limit = smaller(index < bestOrder ? best + 1 : best, NoMatch);
        const int32_t c = cost(dx, dy, limit);
        if (c < limit) {
            best = c;
            bestOrder = index;
            bx = x + dx;
            by = y + dy;
            found = true;
        }
    };
    for (int i = 0; i < hintCount; ++i) {
        const int dx = hints[i][0], dy = hints[i][1];
        if (dx && dy && dx >= dxMin && dx <= dxMax && dy >= dyMin && dy <= dyMax) consider(dx, dy);
    }
    for (int dy = dyMin; dy <= dyMax; ++dy) {
        if (dy == 0) continue;
        for (int dx = dxMin; dx <= dxMax; ++dx) {
            if (dx != 0) consider(dx, dy);
        }
    }
    return found;
}

} // namespace
