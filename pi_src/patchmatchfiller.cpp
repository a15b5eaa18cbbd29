#include "patchmatchfiller.h"
#include "AppLog.h"

#include "WorkQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

inline bool isKnown(uint32_t word) { return (word & PatchMatchFiller::KnownFlag) != 0; }

} // namespace

PatchMatchFiller::PatchMatchFiller(const RgbaImage& band, const RgbaImage& mask)
    : image(band.pixels(), band.width(), band.height(), band.pitch())
{
    const int w = image.width(), h = image.height();
    const int mw = mask.width(), mh = mask.height();

    // Which band pixels the mask paints: nearest mask texel, columns in 16.16 fixed point.
    std::vector<int> maskColumn(size_t(std::max(w, 0))), maskRow(size_t(std::max(h, 0)));
    const bool hasMask = w > 0 && h > 0 && mw > 0 && mh > 0;
    if (hasMask) {
        const int64_t step = (int64_t(mw) * 65536) / w;
        for (int x = 0; x < w; ++x) maskColumn[x] = int((step * x) >> 16);
        for (int y = 0; y < h; ++y) maskRow[y] = int(int64_t(mh) * y / h);
    }
    auto painted = [&](int x, int y) { return mask.at(maskColumn[x], maskRow[y]) != 0; };

    if (hasMask) {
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
    LOG_DEBUG(Engine, "Creating patch match for window: (%d, %d) to (%d, %d). Area size (%d,%d)\n", boxMin[0], boxMin[1],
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
    const int rh = reachMax_[1] - reachMin_[1];
    reachStride_ = rw;
    const size_t area = size_t(rw) * rh;
    original_.resize(area);
    for (std::vector<int16_t>& plane : colour_) plane.assign(area, 0);
    known_.assign(area, 0);
    rowBits_.assign(area, 0);
    hole_.assign(area, 0);
    sourceOffset_[0].assign(area, 0);
    sourceOffset_[1].assign(area, 0);
    for (int y = reachMin_[1]; y < reachMax_[1]; ++y) {
        uint32_t* row = image.row(y);
        const size_t at = size_t(y - reachMin_[1]) * rw;
        std::memcpy(&original_[at], row + reachMin_[0], size_t(rw) * 4);
        for (int x = reachMin_[0]; x < reachMax_[0]; ++x) {
            const size_t i = at + size_t(x - reachMin_[0]);
            if (painted(x, y)) {
                row[x] = FillFlag;
                hole_[i] = 1;
                ++toFill_;
            } else {
                row[x] = (row[x] & ColourBits) | KnownFlag;
                colour_[0][i] = int16_t(row[x] & 255);
                colour_[1][i] = int16_t((row[x] >> 8) & 255);
                colour_[2][i] = int16_t((row[x] >> 16) & 255);
                known_[i] = -1;
            }
        }
        // Row bits: pixel x + j known, j = 0..16, from the right end of the row leftwards.
        uint32_t bits = 0;
        for (int x = rw - 1; x >= 0; --x) {
            bits = ((bits << 1) | (known_[at + x] ? 1u : 0u)) & 0x1FFFFu;
            rowBits_[at + x] = bits;
        }
    }

    planes_.colour[0] = colour_[0].data();
    planes_.colour[1] = colour_[1].data();
    planes_.colour[2] = colour_[2].data();
    planes_.known = known_.data();
    planes_.rowBits = rowBits_.data();
    planes_.stride = reachStride_;
    planes_.originX = reachMin_[0];
    planes_.originY = reachMin_[1];
    planes_.bandW = w;
    planes_.bandH = h;
    setVectorised(true);
}

PatchMatchFiller::~PatchMatchFiller() { finish(); }

void PatchMatchFiller::setVectorised(bool on)
{
    patchsearch::FindBest vector = on ? patchsearch::avx2FindBest() : nullptr;
    findBest_ = vector ? vector : &patchsearch::findBestPortable;
}

bool PatchMatchFiller::iterate()
{
    if (finished_) return true;
    iteration += 1;

    if (!pool_) {
        int workers = threadCount_ > 0 ? threadCount_ : int(std::thread::hardware_concurrency());
        workers = std::max(1, std::min(workers, boxSize[1]));
        pool_ = std::make_unique<WorkQueue>(workers - 1);   // the caller is a worker too
        filledBy_.resize(size_t(workers));
    }

    // Rows are handed out one at a time: the ring's pixels crowd into a few rows. Every
    // worker reads the planes as they were when the iteration began and writes its fills
    // only to the band; the planes take them once all are done.
    std::atomic<int> nextRow{boxMin[1]};
    std::atomic<int> active{0};
    pool_->forEach(filledBy_.size(), [&](size_t worker) {
        std::vector<Fill>& filled = filledBy_[worker];
        filled.clear();
        int a = 0;
        int last[2] = {1, 1};
        for (int y = nextRow++; y < boxMax[1]; y = nextRow++) a += iterateRow(y, filled, last);
        active += a;
    });
    size_t filled = 0;
    for (const std::vector<Fill>& list : filledBy_) {
        updatePlanes(list);
        filled += list.size();
    }

    LOG_DEBUG(Engine, "iteration %d finished. %d active pixels..\n", iteration, active.load());
    if (iteration < MaxIterations && filled > 0) return false;
    finish();
    return true;
}

int PatchMatchFiller::iterateRow(int y, std::vector<Fill>& filled, int last[2]) const
{
    const int w = image.width(), h = image.height();
    const int stride = reachStride_;
    const size_t rowAt = size_t(y - reachMin_[1]) * stride;
    const int16_t* known = known_.data();
    int active = 0;
    for (int x = boxMin[0]; x < boxMax[0]; ++x) {
        const size_t i = rowAt + size_t(x - reachMin_[0]);
        if (!hole_[i]) continue;
        ++active;
        if (known[i]) continue;
        // Neighbours inside the band lie inside the reach area.
        int neighbours = 0;
        if (y > 0 && known[i - stride]) ++neighbours;
        if (x > 0 && known[i - 1]) ++neighbours;
        if (y < h - 1 && known[i + stride]) ++neighbours;
        if (x < w - 1 && known[i + 1]) ++neighbours;
        if (neighbours < 2) continue;
        // First tries: the offsets the known neighbours were filled from, then the last match.
        int hints[5][2];
        int hintCount = 0;
        for (const size_t n : {i - stride, i - 1, i + 1, i + stride}) {
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) break;   // no patch fits there anyway
            if (!sourceOffset_[0][n]) continue;
            hints[hintCount][0] = sourceOffset_[0][n];
            hints[hintCount][1] = sourceOffset_[1][n];
            ++hintCount;
        }
        hints[hintCount][0] = last[0];
        hints[hintCount][1] = last[1];
        ++hintCount;
        int bx = 0, by = 0;
        if (!findBest_(planes_, x, y, hints, hintCount, bx, by)) continue;
        const size_t source = size_t(by - reachMin_[1]) * stride + size_t(bx - reachMin_[0]);
        const uint32_t colour = uint32_t(colour_[0][source]) | (uint32_t(colour_[1][source]) << 8) |
                                (uint32_t(colour_[2][source]) << 16);
        image.at(x, y) = colour | KnownFlag;
        last[0] = bx - x;
        last[1] = by - y;
        filled.push_back({int(i), last[0], last[1]});
    }
    return active;
}

void PatchMatchFiller::updatePlanes(const std::vector<Fill>& filled)
{
    for (const Fill& fill : filled) {
        const int i = fill.at;
        sourceOffset_[0][size_t(i)] = int8_t(fill.dx);
        sourceOffset_[1][size_t(i)] = int8_t(fill.dy);
        const int x = i % reachStride_, y = i / reachStride_;
        const uint32_t word = image.at(x + reachMin_[0], y + reachMin_[1]);
        colour_[0][size_t(i)] = int16_t(word & 255);
        colour_[1][size_t(i)] = int16_t((word >> 8) & 255);
        colour_[2][size_t(i)] = int16_t((word >> 16) & 255);
        known_[size_t(i)] = -1;
        // The pixel is bit (x - start) of the row bits that start up to 16 pixels left of it.
        for (int start = std::max(x - 16, 0); start <= x; ++start) rowBits_[size_t(i - (x - start))] |= 1u << (x - start);
    }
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
