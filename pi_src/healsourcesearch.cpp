#include "healsourcesearch.h"

#include "rgbaimage.h"

#include <algorithm>
#include <cmath>

namespace {

const int kRingAngles = 16;
const int kDiscGrid = 9;   // samples across the disc's diameter

} // namespace

HealSourceSearch::HealSourceSearch(const RgbaImage& image, bool bgra, int c, int d, float rho)
    : image_(image), bgra_(bgra), c_(c), d_(d), rho_(std::max(rho, 1.0f))
{
    for (float radius : {1.3f * rho_, 1.8f * rho_})
        for (int k = 0; k < kRingAngles; ++k) {
            const float a = 6.2831853f * (float(k) + 0.5f * float(radius > 1.5f * rho_)) / kRingAngles;
            ring_.push_back({int(std::lround(radius * std::cos(a))), int(std::lround(radius * std::sin(a)))});
        }
    for (int j = 0; j < kDiscGrid; ++j)
        for (int i = 0; i < kDiscGrid; ++i) {
            const float u = (float(i) / (kDiscGrid - 1) * 2 - 1) * rho_, v = (float(j) / (kDiscGrid - 1) * 2 - 1) * rho_;
            if (u * u + v * v <= rho_ * rho_ * 1.0001f) disc_.push_back({int(std::lround(u)), int(std::lround(v))});
        }
    box_ = std::max(1, int(rho_ / 6));
    extent_ = int(std::ceil(1.8f * rho_)) + 1 + box_;
    if (c - extent_ < 0 || d - extent_ < 0 || c + extent_ >= image.width() || d + extent_ >= image.height()) return;
    const int w = image.width(), h = image.height();
    sums_.assign(size_t(w + 1) * size_t(h + 1) * 3, 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row[3] = {0, 0, 0};
        const uint32_t* pixels = image.row(y);
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) row[k] += (pixels[x] >> (8 * k)) & 255;
            uint32_t* out = &sums_[(size_t(y + 1) * size_t(w + 1) + size_t(x + 1)) * 3];
            const uint32_t* above = out - size_t(w + 1) * 3;
            for (int k = 0; k < 3; ++k) out[k] = above[k] + row[k];
        }
    }

    // The rings may cross an edge or a fold beside the spot: their colour, range and grain
    // are taken from the middle of their values, so an edge does not pass for skin.
    std::vector<float> lumas, grains;
    for (const Offset& o : ring_) {
        const Sample s = sampleAt(c + o.dx, d + o.dy);
        spotRing_.push_back(s);
        lumas.push_back(s.luma);
        grains.push_back(pixelAt(c + o.dx, d + o.dy).luma - s.luma);
    }
    ringMedian(c, d, ringMean_);
    auto middleSpread = [](std::vector<float>& v, float& median) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        median = v[n / 2];
        return (v[3 * n / 4] - v[n / 4]) / 1.349f;
    };
    float median = 0, grainMedian = 0;
    const float spread = middleSpread(lumas, median);
    ringGrain_ = middleSpread(grains, grainMedian);
    ringLow_ = median - 3.0f * spread - 3.0f;
    ringHigh_ = median + 3.0f * spread + 3.0f;
    valid_ = true;
}

HealSourceSearch::Sample HealSourceSearch::sampleAt(int x, int y) const
{
    const size_t stride = size_t(image_.width() + 1) * 3;
    const size_t x0 = size_t(x - box_) * 3, x1 = size_t(x + box_ + 1) * 3;
    const size_t y0 = size_t(y - box_) * stride, y1 = size_t(y + box_ + 1) * stride;
    const float area = float((2 * box_ + 1) * (2 * box_ + 1));
    float v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = float(sums_[y1 + x1 + k] - sums_[y0 + x1 + k] - sums_[y1 + x0 + k] + sums_[y0 + x0 + k]) / area;
    const float r = bgra_ ? v[2] : v[0], b = bgra_ ? v[0] : v[2];
    return {r, v[1], b, 0.299f * r + 0.587f * v[1] + 0.114f * b};
}

void HealSourceSearch::ringMedian(int x, int y, float rgb[3]) const
{
    std::vector<float> channels[3];
    for (const Offset& o : ring_) {
        const Sample s = sampleAt(x + o.dx, y + o.dy);
        channels[0].push_back(s.r);
        channels[1].push_back(s.g);
        channels[2].push_back(s.b);
    }
    for (int k = 0; k < 3; ++k) {
        std::nth_element(channels[k].begin(), channels[k].begin() + channels[k].size() / 2, channels[k].end());
        rgb[k] = channels[k][channels[k].size() / 2];
    }
}

std::vector<float> HealSourceSearch::edgeDifferences(int e, int f) const
{
    std::vector<float> out;
    const float radius = kEdgeRadius * rho_;
    for (int k = 0; k < kEdgeSamples; ++k) {
        const float a = 6.2831853f * float(k) / kEdgeSamples;
        const int ox = int(std::lround(radius * std::cos(a))), oy = int(std::lround(radius * std::sin(a)));
        const Sample spot = sampleAt(c_ + ox, d_ + oy), source = sampleAt(e + ox, f + oy);
        out.insert(out.end(), {spot.r - source.r, spot.g - source.g, spot.b - source.b});
    }
    return out;
}

HealSourceSearch::Sample HealSourceSearch::pixelAt(int x, int y) const
{
    const uint32_t p = image_.at(x, y);
    const float first = float(p & 255), g = float((p >> 8) & 255), third = float((p >> 16) & 255);
    const float r = bgra_ ? third : first, b = bgra_ ? first : third;
    return {r, g, b, 0.299f * r + 0.587f * g + 0.114f * b};
}

float HealSourceSearch::cost(int e, int f, float best) const
{
    if (!valid_) return -1;
    if (e - extent_ < 0 || f - extent_ < 0 || e + extent_ >= image_.width() || f + extent_ >= image_.height())
        return -1;
    const float dx = float(e - c_), dy = float(f - d_);
    const float distance2 = dx * dx + dy * dy;
    // The source disc must not reach into the spot.
    if (distance2 < 4.0f * rho_ * rho_) return -1;

    // Content: structure beyond what the spot's rings hold costs most.
    float mean[3] = {0, 0, 0}, grainSquares = 0, structure = 0;
    for (const Offset& o : disc_) {
        const Sample s = sampleAt(e + o.dx, f + o.dy);
        mean[0] += s.r;
        mean[1] += s.g;
        mean[2] += s.b;
        const float grain = pixelAt(e + o.dx, f + o.dy).luma - s.luma;
        grainSquares += grain * grain;
        const float below = std::max(ringLow_ - s.luma, 0.0f), above = std::max(s.luma - ringHigh_, 0.0f);
        structure += 4.0f * (below * below + above * above);
    }
    const float n = float(disc_.size());
    structure /= n;
    if (structure > best) return best;
    float colour = 0;
    for (int k = 0; k < 3; ++k) {
        const float m = mean[k] / n - ringMean_[k];
        colour += m * m;
    }
    const float grain = std::sqrt(grainSquares / n) - ringGrain_;
    float total = structure + 2.0f * colour + 2.0f * grain * grain;
    if (total > best) return best;

    // Surroundings.
    float surround = 0;
    for (size_t k = 0; k < ring_.size(); ++k) {
        const Sample s = sampleAt(e + ring_[k].dx, f + ring_[k].dy);
        const Sample& t = spotRing_[k];
        surround += (s.r - t.r) * (s.r - t.r) + (s.g - t.g) * (s.g - t.g) + (s.b - t.b) * (s.b - t.b);
    }
    total += surround / float(ring_.size());
    // Among near-equals the nearer source wins (light and skin change with distance).
    total += 0.25f * distance2 / (rho_ * rho_);
    return std::min(total, best);
}

bool HealSourceSearch::find(int reach, int step, int& sourceX, int& sourceY) const
{
    if (!valid_) return false;
    step = std::max(step, 1);
    float best = 3.0e38f;
    bool found = false;
    for (int dy = -reach; dy <= reach; dy += step)
        for (int dx = -reach; dx <= reach; dx += step) {
            const float c = cost(c_ + dx, d_ + dy, best);
            if (c >= 0 && c < best) {
                best = c;
                sourceX = c_ + dx;
                sourceY = d_ + dy;
                found = true;
            }
        }
    return found;
}
