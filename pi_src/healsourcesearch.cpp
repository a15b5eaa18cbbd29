#include "healsourcesearch.h"

#include "rgbaimage.h"

#include <algorithm>
#include <cmath>

namespace {

const int kRingAngles = 16;
const int kDiscGrid = 9;   // samples across the disc's diameter
// Squared levels a source pays per squared radius of distance: a farther source must be
// clearly better, not merely as good, since light and skin change with distance.
const float kNearness = 3.0f;
// Squared levels per squared log of the grain's ratio to the spot's surroundings.
const float kGrainRatio = 300.0f;
// The weight of the surroundings: the rings lie well outside the disc, and what differs
// there shows less than what the disc holds.
const float kSurround = 0.3f;
// Levels the rings' light must span (beyond its even fall, 10th to 90th percentile) before
// a turned source is looked for.
const float kEdgeSpan = 12.0f;
// Levels off the rings' middle that mark a sample as lying on a line (a fold, a crease).
const float kLineLevels = 4.0f;
// How much more the rim's match weighs where a line crosses it: the line must run on.
const float kLineRim = 3.0f;
// How many times finer or coarser than the skin around the spot a source's grain, or the
// span of its light, may be.
const float kKindRatio = 2.5f;
// How far (in log ratios of R to G and G to B) a source's colour may lie from the skin's
// around the spot.
const float kHueRatio = 0.15f;
// Squared levels (R, G, B summed) below which a rim's spread counts as plain skin's.
const float kMisfitFloor = 300.0f;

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
    auto middleSpread = [](std::vector<float>& v, float& median) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        median = v[n / 2];
        return (v[3 * n / 4] - v[n / 4]) / 1.349f;
    };
    // The range is that of the rings' light less its even fall across them, so a shaded
    // cheek does not widen it: a source is held to the same, less its own fall.
    std::vector<float> residuals;
    const Plane plane = planeOf(spotRing_);
    for (size_t k = 0; k < ring_.size(); ++k) residuals.push_back(lumas[k] - plane.at(ring_[k]));
    float median = 0, grainMedian = 0;
    const float spread = middleSpread(residuals, median);
    // (sorted now) An edge or a fold crossing the rings: their light, less its even fall,
    // spans tens of levels where skin's grain spans a few.
    const size_t n = residuals.size();
    ringSpan_ = residuals[n - 1 - n / 10] - residuals[n / 10];
    ringGrain_ = middleSpread(grains, grainMedian);
    ringMean(c, d, spotMean_);
    ringLow_ = median - 3.0f * spread - 3.0f;
    ringHigh_ = median + 3.0f * spread + 3.0f;
    // A fold or a crease crossing the rings runs on through the disc: a source holding the
    // same line (further along it) is what continues it, so its light within the line's
    // range is no structure, and the rim's match (rimMismatch, weighed kLineRim times more)
    // puts the line where it enters and leaves the spot's rim; a mole darker than the fold
    // still counts. The rings' samples lie too far apart to catch a fine line: it is looked
    // for on two dense circles between them, where it shows as a short run of darker (or
    // lighter) samples on each at about the same angle; a pore shows on one at most.
    {
        const int count = 96;
        std::vector<std::pair<float, int>> runs[2];   // angle, sign
        for (int circle = 0; circle < 2; ++circle) {
            const float radius = (circle == 0 ? 1.35f : 1.65f) * rho_;
            std::vector<float> dense;
            for (int k = 0; k < count; ++k) {
                const float a = 6.2831853f * float(k) / float(count);
                const Offset o{int(std::lround(radius * std::cos(a))), int(std::lround(radius * std::sin(a)))};
                dense.push_back(sampleAt(c + o.dx, d + o.dy).luma - plane.at(o));
            }
            std::vector<float> sorted = dense;
            float denseMedian = 0;
            const float limit = std::max(kLineLevels, 2.5f * middleSpread(sorted, denseMedian));
            auto flag = [&](int k) {
                const float r = dense[size_t((k + count) % count)] - denseMedian;
                return r < -limit ? -1 : (r > limit ? 1 : 0);
            };
            for (int k = 0; k < count; ++k) {
                const int f = flag(k);
                if (f == 0 || flag(k - 1) == f) continue;
                int length = 1;
                while (length < count && flag(k + length) == f) ++length;
                if (length <= count / 6)
                    runs[circle].push_back({6.2831853f * (float(k) + 0.5f * float(length - 1)) / count, f});
            }
        }
        int crossings = 0;
        std::vector<std::pair<float, int>> paired;
        for (const auto& a : runs[0])
            for (const auto& b : runs[1])
                if (a.second == b.second && std::fabs(std::remainder(a.first - b.first, 6.2831853f)) < 0.45f) {
                    ++crossings;
                    paired.push_back({a.first + 0.5f * std::remainder(b.first - a.first, 6.2831853f), a.second});
                    break;
                }
        // A line through the spot crosses the circles on opposite sides: its direction is that
        // of the one pair of crossings about half a turn apart.
        int opposite = 0;
        for (size_t i = 0; i < paired.size(); ++i)
            for (size_t j = i + 1; j < paired.size(); ++j)
                if (paired[i].second == paired[j].second &&
                    std::fabs(std::fabs(std::remainder(paired[i].first - paired[j].first, 6.2831853f)) - 3.1415927f) < 0.3f) {
                    ++opposite;
                    lineAngle_ = paired[i].first + 0.5f * (std::remainder(paired[j].first - paired[i].first - 3.1415927f, 6.2831853f));
                    lineSign_ = paired[i].second;
                }
        if (opposite != 1) lineSign_ = 0;
        // (an edge's step spans the rings' light and is matched by the rim as it is)
        lined_ = ringSpan_ <= kEdgeSpan && crossings >= 2;
        if (!lined_) lineSign_ = 0;
        crossed_ = ringSpan_ > kEdgeSpan || lined_;
    }
    if (lined_) {
        ringLow_ = std::min(ringLow_, residuals.front() - spread - 3.0f);
        ringHigh_ = std::max(ringHigh_, residuals.back() + spread + 3.0f);
    }
    valid_ = true;
}

HealSourceSearch::Plane HealSourceSearch::planeOf(const std::vector<Sample>& ring, float Sample::*channel) const
{
    // The rings are centred on the point, so the least-squares terms separate.
    Plane p;
    float uu = 0, vv = 0;
    for (size_t k = 0; k < ring_.size(); ++k) {
        const float u = float(ring_[k].dx), v = float(ring_[k].dy), value = ring[k].*channel;
        p.level += value / float(ring_.size());
        p.slopeX += u * value;
        p.slopeY += v * value;
        uu += u * u;
        vv += v * v;
    }
    p.slopeX /= uu;
    p.slopeY /= vv;
    return p;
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

void HealSourceSearch::ringMean(int x, int y, float rgb[3]) const
{
    // The mean of the middle three quarters of each channel: across an edge the disc's
    // mean lies between its sides, as the mean does; a thin fold crossing the rings is
    // left out, as the extremes are.
    std::vector<float> channels[3];
    for (const Offset& o : ring_) {
        const Sample s = sampleAt(x + o.dx, y + o.dy);
        channels[0].push_back(s.r);
        channels[1].push_back(s.g);
        channels[2].push_back(s.b);
    }
    for (int k = 0; k < 3; ++k) {
        std::sort(channels[k].begin(), channels[k].end());
        const size_t n = channels[k].size(), cut = n / 8;
        float sum = 0;
        for (size_t i = cut; i < n - cut; ++i) sum += channels[k][i];
        rgb[k] = sum / float(n - 2 * cut);
    }
}

std::vector<float> HealSourceSearch::edgeDifferences(int e, int f, float angle) const
{
    std::vector<float> out;
    const float radius = kEdgeRadius * rho_;
    const Turn turn(angle);
    for (int k = 0; k < kEdgeSamples; ++k) {
        const float a = 6.2831853f * float(k) / kEdgeSamples;
        const float u = radius * std::cos(a), v = radius * std::sin(a);
        const Offset there = turn(u, v);
        const Sample spot = sampleAt(c_ + int(std::lround(u)), d_ + int(std::lround(v)));
        const Sample source = sampleAt(e + there.dx, f + there.dy);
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

float HealSourceSearch::cost(int e, int f, float best, float angle) const
{
    const Turn turn(angle);
    if (!valid_) return -1;
    if (e - extent_ < 0 || f - extent_ < 0 || e + extent_ >= image_.width() || f + extent_ >= image_.height())
        return -1;
    const float dx = float(e - c_), dy = float(f - d_);
    const float distance2 = dx * dx + dy * dy;
    // The source disc must not reach into the spot.
    if (distance2 < 4.0f * rho_ * rho_) return -1;

    // Its own rings: their light's even fall, and how unlike the spot's they are beyond one
    // even change of light across them (the heal bends the source's light to the spot's).
    std::vector<Sample> around, difference;
    for (size_t k = 0; k < ring_.size(); ++k) {
        const Offset o = turn(ring_[k]);
        const Sample s = sampleAt(e + o.dx, f + o.dy);
        const Sample& t = spotRing_[k];
        around.push_back(s);
        difference.push_back({s.r - t.r, s.g - t.g, s.b - t.b, s.luma - t.luma});
    }
    const Plane plane = planeOf(around);
    float surround = 0;
    {
        const Plane pr = planeOf(difference, &Sample::r), pg = planeOf(difference, &Sample::g),
                    pb = planeOf(difference, &Sample::b);
        // A thin line crossing a few of the spot's samples (a fold, a hair) is no shade to
        // continue: the quarter of the samples that differ most are left out.
        std::vector<float> misses;
        for (size_t k = 0; k < ring_.size(); ++k) {
            const float r = difference[k].r - pr.at(ring_[k]), g = difference[k].g - pg.at(ring_[k]),
                        b = difference[k].b - pb.at(ring_[k]);
            misses.push_back(r * r + g * g + b * b);
        }
        const size_t kept = misses.size() - misses.size() / 4;
        std::nth_element(misses.begin(), misses.begin() + kept, misses.end());
        for (size_t k = 0; k < kept; ++k) surround += misses[k];
        surround *= float(ring_.size()) / float(kept);
    }
    float ownMean[3];
    ringMean(e, f, ownMean);

    // Content: structure beyond what the spot's rings hold costs most.
    float mean[3] = {0, 0, 0}, structure = 0;
    std::vector<float> grains;
    grains.reserve(disc_.size());
    for (const Offset& o : disc_) {
        const Offset there = turn(o);
        const Sample s = sampleAt(e + there.dx, f + there.dy);
        mean[0] += s.r;
        mean[1] += s.g;
        mean[2] += s.b;
        const float grain = pixelAt(e + there.dx, f + there.dy).luma - s.luma;
        grains.push_back(grain);
        const float residual = s.luma - plane.at(o);
        const float below = std::max(ringLow_ - residual, 0.0f), above = std::max(residual - ringHigh_, 0.0f);
        structure += 4.0f * (below * below + above * above);
    }
    const float n = float(disc_.size());
    structure /= n;
    if (structure > best) return best;
    float colour = 0;
    for (int k = 0; k < 3; ++k) {
        const float m = mean[k] / n - ownMean[k];
        colour += m * m;
    }
    // Grain is judged by its ratio too: skin half as grainy looks smeared at any level.
    // The grain's spread from the middle half of its samples, as the rings' is taken: an
    // edge running through the disc is no grain.
    std::sort(grains.begin(), grains.end());
    const float sd = (grains[3 * grains.size() / 4] - grains[grains.size() / 4]) / 1.349f, grain = sd - ringGrain_;
    const float ratio = std::log((sd + 1.0f) / (ringGrain_ + 1.0f));
    // A source of another kind of surface is no source at all, however its light could be
    // bent: skin copied flat from a wall or a cheek behind it, hair onto skin, plain skin
    // over a brow. Its grain and the span of its light (beyond its even fall) must be within
    // kKindRatio of the spot's rings' (else it cannot win: its cost is the best so far).
    {
        std::vector<float> light;
        for (const Offset& o : disc_) light.push_back(sampleAt(e + turn(o).dx, f + turn(o).dy).luma - plane.at(o));
        std::sort(light.begin(), light.end());
        const size_t m = light.size();
        const float span = light[m - 1 - m / 10] - light[m / 10];
        const float kinds[2] = {std::log((sd + 2.0f) / (ringGrain_ + 2.0f)),
                                std::log((span + 6.0f) / (ringSpan_ + 6.0f))};
        for (float k : kinds)
            if (std::fabs(k) > std::log(kKindRatio)) return best;
        // And its hue: shade keeps the ratios of skin's channels, hair or a lip does not.
        auto hue = [](const float rgb[3], float out[2]) {
            out[0] = std::log((rgb[0] + 8.0f) / (rgb[1] + 8.0f));
            out[1] = std::log((rgb[1] + 8.0f) / (rgb[2] + 8.0f));
        };
        float own[2], spot[2];
        hue(ownMean, own);
        hue(spotMean_, spot);
        if (std::hypot(own[0] - spot[0], own[1] - spot[1]) > kHueRatio) return best;
    }
    float total = structure + 2.0f * colour + 2.0f * grain * grain + kGrainRatio * ratio * ratio;
    if (total > best) return best;

    // Surroundings.
    total += kSurround * surround / float(ring_.size());
    // The nearer source is preferred (kNearness).
    total += kNearness * distance2 / (rho_ * rho_);
    return std::min(total, best);
}

bool HealSourceSearch::find(int reach, int step, int& sourceX, int& sourceY, float* angle, bool turns) const
{
    if (!valid_) return false;
    step = std::max(step, 1);
    float best = 3.0e38f;
    bool found = false;
    // Turns are tried only where an edge or a line crosses the spot's rings: on plain skin
    // they find nothing a plain shift does not.
    const int turnCount = turns && crossed_ ? int(sizeof(kTurns) / sizeof(kTurns[0])) : 1;
    for (int dy = -reach; dy <= reach; dy += step)
        for (int dx = -reach; dx <= reach; dx += step)
            for (int t = 0; t < turnCount; ++t) {
                float c = cost(c_ + dx, d_ + dy, best, kTurns[t]);
                if (c >= 0 && c < best)
                    c += (lined_ ? kLineRim : 1.0f) * 2.0f * rimMismatch(c_ + dx, d_ + dy, kTurns[t]);
                if (c >= 0 && c < best) {
                    best = c;
                    sourceX = c_ + dx;
                    sourceY = d_ + dy;
                    if (angle) *angle = kTurns[t];
                    found = true;
                }
            }
    return found;
}

float HealSourceSearch::rimMismatch(int e, int f, float angle) const
{
    const Turn turn(angle);
    // The rim's differences less their mean, on two circles just outside the disc.
    float mismatch = 0;
    int n = 0;
    for (float radius : {kEdgeRadius, 1.4f}) {
        float mean[3] = {0, 0, 0};
        std::vector<float> d;
        for (int k = 0; k < 2 * kEdgeSamples; ++k) {
            const float a = 6.2831853f * float(k) / float(2 * kEdgeSamples);
            const float u = radius * rho_ * std::cos(a), v = radius * rho_ * std::sin(a);
            const Offset there = turn(u, v);
            const Sample spot = sampleAt(c_ + int(std::lround(u)), d_ + int(std::lround(v)));
            const Sample source = sampleAt(e + there.dx, f + there.dy);
            d.insert(d.end(), {spot.r - source.r, spot.g - source.g, spot.b - source.b});
        }
        const size_t count = d.size() / 3;
        for (size_t k = 0; k < count; ++k)
            for (int i = 0; i < 3; ++i) mean[i] += d[3 * k + size_t(i)] / float(count);
        for (size_t k = 0; k < count; ++k)
            for (int i = 0; i < 3; ++i) {
                const float v = d[3 * k + size_t(i)] - mean[i];
                mismatch += v * v;
            }
        n += int(count);
    }
    return mismatch / float(n);
}

float HealSourceSearch::misfit(int e, int f, float angle) const
{
    if (!valid_) return 1e9f;
    // The spot's rim's own spread about its mean, on the circles rimMismatch reads.
    float spread = 0;
    int n = 0;
    for (float radius : {kEdgeRadius, 1.4f}) {
        std::vector<Sample> rim;
        float mean[3] = {0, 0, 0};
        for (int k = 0; k < 2 * kEdgeSamples; ++k) {
            const float a = 6.2831853f * float(k) / float(2 * kEdgeSamples);
            rim.push_back(sampleAt(c_ + int(std::lround(radius * rho_ * std::cos(a))),
                                   d_ + int(std::lround(radius * rho_ * std::sin(a)))));
            mean[0] += rim.back().r / float(2 * kEdgeSamples);
            mean[1] += rim.back().g / float(2 * kEdgeSamples);
            mean[2] += rim.back().b / float(2 * kEdgeSamples);
        }
        for (const Sample& s : rim)
            spread += (s.r - mean[0]) * (s.r - mean[0]) + (s.g - mean[1]) * (s.g - mean[1]) +
                      (s.b - mean[2]) * (s.b - mean[2]);
        n += int(rim.size());
    }
    spread /= float(n);
    return rimMismatch(e, f, angle) / std::max(spread, kMisfitFloor);
}

void HealSourceSearch::refine(int radius, int& sourceX, int& sourceY, float* angle) const
{
    if (!valid_) return;
    float best = 3.0e38f;
    // From the coarse step down to single pixels: the best of the nine around the best so
    // far, each also turned a little either way when turns are allowed (from half the coarse
    // turn down to about a degree).
    int stride = 1;
    while (stride * 2 <= radius) stride *= 2;
    const int e0 = sourceX, f0 = sourceY;
    float turn = angle ? *angle : 0.0f, turnStep = angle ? 0.5f * kTurns[2] : 0.0f;
    for (; stride >= 1 || turnStep > 0.015f; stride /= 2) {
        const int ec = sourceX, fc = sourceY, s = std::max(stride, 1);
        const float tc = turn;
        for (int dy = -s; dy <= s; dy += s)
            for (int dx = -s; dx <= s; dx += s)
                for (int t = -1; t <= 1; ++t) {
                    if (turnStep <= 0 && t != 0) continue;
                    const int e = ec + dx, f = fc + dy;
                    const float a = tc + float(t) * turnStep;
                    if (std::abs(e - e0) > radius || std::abs(f - f0) > radius) continue;
                    const float base = cost(e, f, best, a);
                    if (base < 0 || base >= best) continue;
                    const float total = base + (lined_ ? kLineRim : 1.0f) * 4.0f * rimMismatch(e, f, a);
                    if (total < best) {
                        best = total;
                        sourceX = e;
                        sourceY = f;
                        turn = a;
                    }
                }
        turnStep *= 0.5f;   // (single pixels while the turn is still refined)
    }
    if (angle) *angle = turn;
    alignLine(sourceX, sourceY, angle);
}

float HealSourceSearch::lineOffset(int x, int y, float ux, float uy, float from, float to, int side, int sign) const
{
    const float reach = std::max(4.0f, rho_), step = 0.5f;
    const int count = int(std::ceil(reach / step));
    std::vector<float> profile, along;
    for (int k = -count; k <= count; ++k) {
        const float t = float(k) * step;
        along.clear();
        for (float a = from; a <= to; a += 1.0f)
            for (float end : {-1.0f, 1.0f}) {
                if (side != 0 && end != float(side)) continue;
                const int px = std::clamp(x + int(std::lround(end * a * ux - t * uy)), 0, image_.width() - 1);
                const int py = std::clamp(y + int(std::lround(end * a * uy + t * ux)), 0, image_.height() - 1);
                along.push_back(pixelAt(px, py).luma);
            }
        // (the median along the line: a pore on it is no line)
        std::nth_element(along.begin(), along.begin() + along.size() / 2, along.end());
        profile.push_back(along[along.size() / 2]);
    }
    // The skin beside the line: the profile's median (the line is a small part of it). Only
    // what stands out of the skin's grain counts.
    std::vector<float> sorted = profile;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float skin = sorted[sorted.size() / 2];
    float weight = 0, moment = 0;
    for (int k = -count; k <= count; ++k) {
        const float strength = std::max(float(sign) * (profile[size_t(k + count)] - skin) - 0.5f * kLineLevels, 0.0f);
        weight += strength;
        moment += strength * float(k) * step;
    }
    return weight > kLineLevels ? moment / weight : std::nanf("");
}

void HealSourceSearch::alignLine(int& sourceX, int& sourceY, float* angle) const
{
    if (!lined_ || lineSign_ == 0) return;
    // Across the line, on either side of the disc where it enters and leaves: at the spot's
    // rim and at the source's, turned as the source is.
    const float from = 1.1f * rho_, to = 1.8f * rho_, middle = 0.5f * (from + to);
    const float ux = std::cos(lineAngle_), uy = std::sin(lineAngle_);
    float spot[2];
    for (int side = 0; side < 2; ++side) {
        spot[side] = lineOffset(c_, d_, ux, uy, from, to, 2 * side - 1, lineSign_);
        if (std::isnan(spot[side])) return;
    }
    float turn = angle ? *angle : 0.0f;
    for (int round = 0; round < 4; ++round) {
        const float tx = std::cos(lineAngle_ + turn), ty = std::sin(lineAngle_ + turn);
        float off[2] = {std::nanf(""), std::nanf("")};
        for (int side = 0; side < 2; ++side) {
            off[side] = lineOffset(sourceX, sourceY, tx, ty, from, to, 2 * side - 1, lineSign_);
            if (std::isnan(off[side])) break;
            off[side] -= spot[side];
        }
        if (std::isnan(off[0]) || std::isnan(off[1])) break;
        // Within a pixel on both sides the line runs on as well as single pixels allow.
        if (std::max(std::fabs(off[0]), std::fabs(off[1])) < 1.0f) break;
        // The source's line lies that much across from where the spot's would be (a shift
        // across, (-ty, tx), and a turn where the two sides differ): the source moves and
        // turns with it.
        const float shift = 0.5f * (off[0] + off[1]), tilt = angle ? 0.5f * (off[1] - off[0]) / middle : 0.0f;
        const int e = sourceX + int(std::lround(-shift * ty)), f = sourceY + int(std::lround(shift * tx));
        if (std::fabs(shift) > 0.5f * rho_ || std::fabs(tilt) > kTurns[4]) break;
        if ((e == sourceX && f == sourceY && std::fabs(tilt) < 0.01f) || cost(e, f, 3.0e38f, turn + tilt) < 0) break;
        sourceX = e;
        sourceY = f;
        turn += tilt;
    }
    if (angle) *angle = turn;
}
