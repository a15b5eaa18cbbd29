#pragma once
// The search itself, written once over a row kernel and compiled once per instruction set
// (patchmatchsearch.cpp, patchmatchsearch_avx2.cpp). Everything here has internal linkage,
// so the two builds never mix.
//
// The choice equals a plain scan that computes every candidate's cost in full; what makes
// it quick only ever drops candidates that cannot win:
// - the hint is tried first, so a good cost is known early;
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
    int rows[PatchSide] = {};   // rows with a known pixel among the first 16 columns, fullest first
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
    const int R = PatchRadius;
    t.at = size_t(y - R - p.originY) * p.stride + size_t(x - R - p.originX);
    int counts[PatchSide];
    for (int r = 0; r < PatchSide; ++r) {
        t.bits[r] = p.rowBits[t.at + size_t(r) * p.stride] & 0x1FFFFu;
        t.known += bitCount(t.bits[r]);
        counts[r] = bitCount(t.bits[r] & 0xFFFFu);
        if (counts[r] > 0) {
            // Insertion by count, fullest first; equal counts keep top-to-bottom order.
            int i = t.rowCount++;
            while (i > 0 && counts[t.rows[i - 1]] < counts[r]) {
                t.rows[i] = t.rows[i - 1];
                --i;
            }
            t.rows[i] = r;
        }
        if (t.bits[r] & 0x10000u) t.lastColumn[t.lastColumnCount++] = r;
    }
}

// The patch cost of the candidate whose patch starts at `candidate`, exact when below
// limit; NoMatch (at least limit) as soon as it cannot be.
template <class Rows>
inline int32_t patchCost(const PatchPlanes& p, const TargetPatch& t, size_t candidate, int32_t limit)
{
    const int64_t bound = int64_t(limit) * t.known;
    int64_t sum = 0;
    for (int i = 0; i < t.rowCount; ++i) {
        const size_t row = size_t(t.rows[i]) * p.stride;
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
bool findBestWith(const PatchPlanes& p, int x, int y, const int hint[2], int& bx, int& by)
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
    auto cost = [&](int dx, int dy, int32_t limit) -> int32_t {
        const size_t centre = size_t(y + dy - p.originY) * p.stride + size_t(x + dx - p.originX);
        if (!p.known[centre]) return NoMatch;
        return patchCost<Rows>(p, t, centre - size_t(R) * p.stride - R, limit);
    };

    int32_t best = NoMatch;
    int bestOrder = side * side;
    bool found = false;
    if (hint[0] && hint[1] && hint[0] >= dxMin && hint[0] <= dxMax && hint[1] >= dyMin && hint[1] <= dyMax) {
        const int32_t hintCost = cost(hint[0], hint[1], NoMatch);
        if (hintCost < NoMatch) {
            best = hintCost;
            bestOrder = order(hint[0], hint[1]);
            bx = x + hint[0];
            by = y + hint[1];
            found = true;
        }
    }
    for (int dy = dyMin; dy <= dyMax; ++dy) {
        if (dy == 0) continue;
        for (int dx = dxMin; dx <= dxMax; ++dx) {
            if (dx == 0) continue;
            const int index = order(dx, dy);
            if (index == bestOrder) continue;
            // An earlier candidate also wins on an equal cost; nothing wins at NoMatch.
            const int32_t limit = smaller(index < bestOrder ? best + 1 : best, NoMatch);
            const int32_t c = cost(dx, dy, limit);
            if (c < limit) {
                best = c;
                bestOrder = index;
                bx = x + dx;
                by = y + dy;
                found = true;
            }
        }
    }
    return found;
}

} // namespace
