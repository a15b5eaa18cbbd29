#include "patchmatchfiller.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

inline int32_t squaredColourDifference(uint32_t a, uint32_t b)
{
    const int32_t d0 = int32_t(a & 255) - int32_t(b & 255);
    const int32_t d1 = int32_t((a >> 8) & 255) - int32_t((b >> 8) & 255);
    const int32_t d2 = int32_t((a >> 16) & 255) - int32_t((b >> 16) & 255);
    return d0 * d0 + d1 * d1 + d2 * d2;
}

inline bool isKnown(uint32_t word) { return (word & PatchMatchFiller::KnownFlag) != 0; }

} // namespace

PatchMatchFiller::PatchMatchFiller(const RgbaImage& band, const RgbaImage& mask)
    : image(band.pixels(), band.width(), band.height(), band.pitch())
{
    const int w = image.width(), h = image.height();
    const int mw = mask.width(), mh = mask.height();

    // Which band pixels the mask paints: nearest mask texel, columns in 16.16 fixed point.
    auto painted = [&](int x, int y) {
        const int my = int(int64_t(mh) * y / h);
        const int64_t step = (int64_t(mw) * 65536) / w;
        const int mx = int((step * x) >> 16);
        return mask.at(mx, my) != 0;
    };

    if (w > 0 && h > 0 && mw > 0 && mh > 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!painted(x, y)) continue;
                boxMin[0] = std::min(boxMin[0], x);
                boxMin[1] = std::min(boxMin[1], y);
                boxMax[0] = std::max(boxMax[0], x);
                boxMax[1] = std::max(boxMax[1], y);
            }
    }
    // Exclusive ends: a hole that touches the last column or row includes it.
    boxMax[0] = std::min(boxMax[0] + 1, w);
    boxMax[1] = std::min(boxMax[1] + 1, h);
    boxSize[0] = boxMax[0] - boxMin[0];
    boxSize[1] = boxMax[1] - boxMin[1];
    std::printf("Creating patch match for window: (%d, %d) to (%d, %d). Area size (%d,%d)\n", boxMin[0], boxMin[1],
                boxMax[0], boxMax[1], boxSize[0], boxSize[1]);
    if (boxSize[0] <= 0 || boxSize[1] <= 0) {
        finished_ = true;
        return;
    }

    // Nothing outside the box and the reach of its search and patches is ever read, so
    // only that area carries flags.
    const int reach = SearchRadius + PatchRadius + 1;
    reachMin_[0] = std::max(boxMin[0] - reach, 0);
    reachMin_[1] = std::max(boxMin[1] - reach, 0);
    reachMax_[0] = std::min(boxMax[0] + reach, w);
    reachMax_[1] = std::min(boxMax[1] + reach, h);
    const int rw = reachMax_[0] - reachMin_[0];
    original_.resize(size_t(rw) * (reachMax_[1] - reachMin_[1]));
    for (int y = reachMin_[1]; y < reachMax_[1]; ++y) {
        uint32_t* row = image.row(y);
        uint32_t* saved = &original_[size_t(y - reachMin_[1]) * rw];
        std::memcpy(saved, row + reachMin_[0], size_t(rw) * 4);
        for (int x = reachMin_[0]; x < reachMax_[0]; ++x) {
            if (painted(x, y)) {
                row[x] = FillFlag;
                ++toFill_;
            } else {
                row[x] = (row[x] & ColourBits) | KnownFlag;
            }
        }
    }
    working.resize(w, h);
    reachStride_ = rw;
    for (std::vector<int32_t>& plane : planes_) plane.resize(original_.size());
}

PatchMatchFiller::~PatchMatchFiller() { finish(); }

bool PatchMatchFiller::iterate()
{
    if (finished_) return true;
    iteration += 1;
    const int rw = reachMax_[0] - reachMin_[0];
    for (int y = reachMin_[1]; y < reachMax_[1]; ++y) {
        std::memcpy(working.row(y) + reachMin_[0], image.row(y) + reachMin_[0], size_t(rw) * 4);
        const uint32_t* row = working.row(y) + reachMin_[0];
        const size_t at = size_t(y - reachMin_[1]) * reachStride_;
        for (int x = 0; x < rw; ++x) {
            planes_[0][at + x] = int32_t(row[x] & 255);
            planes_[1][at + x] = int32_t((row[x] >> 8) & 255);
            planes_[2][at + x] = int32_t((row[x] >> 16) & 255);
            planes_[3][at + x] = isKnown(row[x]) ? 1 : 0;
        }
    }

    // Rows are handed out one at a time: the ring's pixels crowd into a few rows.
    int workers = threadCount_ > 0 ? threadCount_ : int(std::thread::hardware_concurrency());
    workers = std::max(1, std::min(workers, boxSize[1]));
    std::atomic<int> nextRow{boxMin[1]};
    std::atomic<int> active{0}, filled{0};
    auto work = [&]() {
        int a = 0, f = 0;
        int hint[2] = {1, 1};
        for (int y = nextRow++; y < boxMax[1]; y = nextRow++) a += iterateRow(y, f, hint);
        active += a;
        filled += f;
    };
    if (workers == 1) {
        work();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(size_t(workers - 1));
        for (int t = 1; t < workers; ++t) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
    }

    std::printf("iteration %d finished. %d active pixels..\n", iteration, active.load());
    if (iteration < MaxIterations && filled.load() > 0) return false;
    finish();
    return true;
}

int PatchMatchFiller::iterateRow(int y, int& filled, int hint[2]) const
{
    const int w = image.width(), h = image.height();
    int active = 0;
    {
        for (int x = boxMin[0]; x < boxMax[0]; ++x) {
            const uint32_t here = working.at(x, y);
            if (!(here & FillFlag)) continue;
            ++active;
            if (isKnown(here)) continue;
            int known = 0;
            if (y > 0 && isKnown(working.at(x, y - 1))) ++known;
            if (x > 0 && isKnown(working.at(x - 1, y))) ++known;
            if (y < h - 1 && isKnown(working.at(x, y + 1))) ++known;
            if (x < w - 1 && isKnown(working.at(x + 1, y))) ++known;
            if (known < 2) continue;
            int bx = 0, by = 0;
            if (!findBest(x, y, hint, bx, by)) continue;
            image.at(x, y) = (working.at(bx, by) & ColourBits) | KnownFlag;
            hint[0] = bx - x;
            hint[1] = by - y;
            ++filled;
        }
    }
    return active;
}

bool PatchMatchFiller::findBest(int x, int y, const int hint[2], int& bx, int& by) const
{
    // The winner is the lowest cost, the earliest candidate in scan order (rows from the
    // top, columns from the left) among equals. Trying the hint first (the offset that won
    // for the previous pixel, usually a good one) lets the scan drop most candidates after
    // a few rows of their patch; the order index keeps the choice the same as a plain scan.
    const int side = 2 * SearchRadius + 1;
    auto order = [&](int dx, int dy) { return (dy + SearchRadius) * side + dx + SearchRadius; };
    int32_t best = NoMatch;
    int bestOrder = side * side;
    bool found = false;
    const int32_t hintCost = patchCost(x, y, x + hint[0], y + hint[1], NoMatch);
    if (hintCost < NoMatch) {
        best = hintCost;
        bestOrder = order(hint[0], hint[1]);
        bx = x + hint[0];
        by = y + hint[1];
        found = true;
    }
    for (int dy = -SearchRadius; dy <= SearchRadius; ++dy) {
        if (dy == 0) continue;
        for (int dx = -SearchRadius; dx <= SearchRadius; ++dx) {
            if (dx == 0) continue;
            const int index = order(dx, dy);
            if (index == bestOrder) continue;
            // An earlier candidate also wins on an equal cost; nothing wins at NoMatch.
            const int32_t limit = std::min(index < bestOrder ? best + 1 : best, NoMatch);
            const int32_t cost = patchCost(x, y, x + dx, y + dy, limit);
            if (cost < limit) {
                best = cost;
                bestOrder = index;
                bx = x + dx;
                by = y + dy;
                found = true;
            }
        }
    }
    return found;
}

int32_t PatchMatchFiller::patchCost(int x, int y, int u, int v, int32_t limit) const
{
    const int w = working.width(), h = working.height();
    const int R = PatchRadius;
    if (x < R || y < R || u < R || v < R) return NoMatch;
    if (x >= w - R || u >= w - R || y >= h - R || v >= h - R) return NoMatch;
    if (!isKnown(working.at(u, v))) return NoMatch;

    // Both patches lie inside the reach area (the search and the patch radius around the box).
    const int side = 2 * R + 1;
    static_assert(2 * PatchRadius + 1 == 17, "the row loop below is written for 17 pixels");
    const size_t target = size_t(y - R - reachMin_[1]) * reachStride_ + size_t(x - R - reachMin_[0]);
    const size_t candidate = size_t(v - R - reachMin_[1]) * reachStride_ + size_t(u - R - reachMin_[0]);
    const int32_t* c0 = planes_[0].data();
    const int32_t* c1 = planes_[1].data();
    const int32_t* c2 = planes_[2].data();
    const int32_t* known = planes_[3].data();
    int32_t sum = 0;
    int n = 0;
    for (int row = 0; row < side; ++row) {
        const size_t a = target + size_t(row) * reachStride_, b = candidate + size_t(row) * reachStride_;
        // Pixels count only where both are known; branch-free over the first 16 so that it
        // vectorises, then the 17th.
        int32_t rowSum = 0, rowCount = 0;
        const int32_t *ka = known + a, *kb = known + b;
        const int32_t *a0 = c0 + a, *b0 = c0 + b, *a1 = c1 + a, *b1 = c1 + b, *a2 = c2 + a, *b2 = c2 + b;
        for (int i = 0; i < 16; ++i) {
            const int32_t k = ka[i] & kb[i];
            const int32_t d0 = a0[i] - b0[i], d1 = a1[i] - b1[i], d2 = a2[i] - b2[i];
            rowSum += k * (d0 * d0 + d1 * d1 + d2 * d2);
            rowCount += k;
        }
        {
            const int32_t k = ka[16] & kb[16];
            const int32_t d0 = a0[16] - b0[16], d1 = a1[16] - b1[16], d2 = a2[16] - b2[16];
            rowSum += k * (d0 * d0 + d1 * d1 + d2 * d2);
            rowCount += k;
        }
        sum += rowSum;
        n += rowCount;
        // The cost can only fall as far as every remaining pixel matching perfectly: when
        // even that cannot get below limit, the candidate is out (the choice stays the same).
        const int most = n + (side - 1 - row) * side;
        if (most >= 8 && sum / most >= limit) return NoMatch;
    }
    if (n < 8) return NoMatch;
    return sum / n;
}

void PatchMatchFiller::finish()
{
    if (finished_) return;
    finished_ = true;
    const int rw = reachMax_[0] - reachMin_[0];
    for (int y = reachMin_[1]; y < reachMax_[1]; ++y) {
        uint32_t* row = image.row(y);
        const uint32_t* saved = &original_[size_t(y - reachMin_[1]) * rw];
        for (int x = reachMin_[0]; x < reachMax_[0]; ++x) {
            const uint32_t word = row[x];
            // Pixels the fill never reached keep the colour they had.
            const uint32_t colour = isKnown(word) ? word & ColourBits : saved[x - reachMin_[0]] & ColourBits;
            row[x] = colour | 0xFF000000u;
        }
    }
}
