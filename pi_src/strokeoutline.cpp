#include "strokeoutline.h"

#include "rgbaimage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <vector>

namespace strokeoutline {
namespace {

struct Lab {
    float L = 0, a = 0, b = 0;
};

// Light counts this much against colour when colours are compared: a lip's shine and creases
// change its light far more than its colour, and lips differ from skin mostly in colour.
constexpr float kLightWeight = 0.5f;

// CIE L*a*b* (D65) of an sRGB word (R in bits 16..23).
Lab toLab(uint32_t word)
{
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    const float r = linear[(word >> 16) & 255u], g = linear[(word >> 8) & 255u], b = linear[word & 255u];
    const float X = (0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f;
    const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float Z = (0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f;
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float fx = f(X), fy = f(Y), fz = f(Z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// The share of a side's pixels taken as there for any colour (so a rare colour is compared
// by what little is seen of it, and one seen on neither side is not meant).
constexpr double kUnseen = 0.005;
// A stroke follows an outline when at least kLeastMeant of what lay under its centre is
// 2^kStandsOut times more common there than on the ring.
constexpr float kLeastMeant = 0.25f;
constexpr float kStandsOut = 0.5f;
// Lips count as redder than what is around them when their redness is above by this much.
constexpr float kRedderBy = 3.0f;
// Below this lightness a pixel is the inside of a mouth (or a lash line), never painted.
constexpr float kDarkInside = 30.0f;
// A patch of lip-red pixels smaller than this share of the largest under the brush is not lips.
constexpr float kLeastPatch = 0.25f;

// Red against yellow: higher on lips than on the skin around them.
float redness(const Lab& p) { return p.a - 0.5f * p.b; }

float median(std::vector<float> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// How many pixels of a set have each colour, in cells of kCellAB units of a* and b* and
// kCellAB / kLightWeight of L*; near() counts a colour's cell and the cells beside it.
struct ColourCounts {
    static constexpr int kA = 80, kB = 80, kL = 26;
    std::vector<int> cells = std::vector<int>(size_t(kA * kB * kL), 0);
    long total = 0;
    static int cellOf(float v, float lo, float size, int count)
    {
        return std::clamp(int(std::floor((v - lo) / size)), 0, count - 1);
    }
    static constexpr float kCellAB = 2.0f;
    int index(int l, int a, int b) const { return (l * kA + a) * kB + b; }
    void add(const Lab& p)
    {
        cells[size_t(index(cellOf(p.L, 0, kCellAB / kLightWeight, kL), cellOf(p.a, -60, kCellAB, kA),
                           cellOf(p.b, -60, kCellAB, kB)))] += 1;
        ++total;
    }
    double near(const Lab& p) const
    {
        const int l = cellOf(p.L, 0, kCellAB / kLightWeight, kL), a = cellOf(p.a, -60, kCellAB, kA),
                  b = cellOf(p.b, -60, kCellAB, kB);
        long n = 0;
        for (int dl = -1; dl <= 1; ++dl)
            for (int da = -1; da <= 1; ++da)
                for (int db = -1; db <= 1; ++db) {
                    const int L = l + dl, A = a + da, B = b + db;
                    if (L >= 0 && A >= 0 && B >= 0 && L < kL && A < kA && B < kB) n += cells[size_t(index(L, A, B))];
                }
        return double(n);
    }
};

} // namespace

bool followOutline(const RgbaImage& photo, RgbaImage& mask, const std::vector<Dab>& dabs, int x0, int y0, int x1,
                   int y1)
{
    const int W = mask.width(), H = mask.height();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, W);
    y1 = std::min(y1, H);
    if (x0 >= x1 || y0 >= y1 || photo.width() <= 0 || dabs.empty()) return false;
    const float sx = float(photo.width()) / float(W), sy = float(photo.height()) / float(H);
    float radius = 0;
    for (const Dab& d : dabs) radius = std::max(radius, d.radius);
    // The photo pixels the stroke and its ring can reach.
    const int px0 = std::max(int(float(x0) * sx - 1.5f * radius), 0), py0 = std::max(int(float(y0) * sy - 1.5f * radius), 0);
    const int px1 = std::min(int(float(x1) * sx + 1.5f * radius) + 1, photo.width()),
              py1 = std::min(int(float(y1) * sy + 1.5f * radius) + 1, photo.height());
    if (px0 >= px1 || py0 >= py1) return false;
    // How far each of them lies inside the stroke: its distance to the nearest dab's centre
    // over that dab's radius (below 1 inside a disc), out to the ring's outer edge.
    const float ringWidth = std::max(0.3f, 2.0f / std::max(radius, 1.0f));
    const int dw = px1 - px0;
    std::vector<float> depths(size_t(dw) * size_t(py1 - py0), 1e9f);
    for (const Dab& d : dabs) {
        const float r = std::max(d.radius, 0.5f), reach = r * (1.0f + ringWidth);
        const int bx0 = std::max(int(std::floor(d.x - reach)), px0), bx1 = std::min(int(std::ceil(d.x + reach)) + 1, px1);
        const int by0 = std::max(int(std::floor(d.y - reach)), py0), by1 = std::min(int(std::ceil(d.y + reach)) + 1, py1);
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x) {
                float& depth = depths[size_t(y - py0) * size_t(dw) + size_t(x - px0)];
                depth = std::min(depth, std::hypot(float(x) + 0.5f - d.x, float(y) + 0.5f - d.y) / r);
            }
    }
    auto depthAt = [&](int x, int y) {
        return x < px0 || y < py0 || x >= px1 || y >= py1 ? 1e9f : depths[size_t(y - py0) * size_t(dw) + size_t(x - px0)];
    };

    // What was meant shows under the brush's centre as it went (within a fifth of its radius,
    // at least a pixel); what is around, on the ring just past the brush's edge. A centre on
    // a lip line also sees skin, and the ring also holds the lips going on past the stroke: a
    // pixel is meant where its colour is more common under the centre than on the ring (each
    // counted as a share of its own pixels). The dark inside of a mouth never is.
    ColourCounts underCentre, ring;
    std::vector<Lab> centreSamples, ringSamples;
    std::vector<float> discRed;
    const float centreDepth = std::max(0.2f, 1.0f / std::max(radius, 1.0f));
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x) {
            const float d = depthAt(x, y);
            if (d > 1.0f + ringWidth) continue;
            const Lab p = toLab(photo.at(x, y));
            if (p.L < kDarkInside) continue;
            if (d < 1.0f) discRed.push_back(redness(p));
            if (d <= centreDepth) {
                underCentre.add(p);
                centreSamples.push_back(p);
            } else if (d >= 1.0f) {
                ring.add(p);
                ringSamples.push_back(p);
            }
        }
    if (underCentre.total < 9 || ring.total < 16) return false;
    // How much a colour is what the stroke was meant for, by how many times more common it
    // is under the centre than on the ring.
    auto moreCommon = [&](const Lab& p) {
        const double m = underCentre.near(p) / double(underCentre.total) + kUnseen;
        const double r = ring.near(p) / double(ring.total) + kUnseen;
        return float(std::log2(m / r));
    };
    auto byCounts = [&](const Lab& p) { return smoothstep(-0.5f, 0.5f, moreCommon(p)); };
    // Lips are redder than the skin around them, and less yellow: where what the counts call
    // meant is so (its median redness is above that of what they call around), a pixel must
    // also be redder than half-way between the two. A centre gone over the skin by the lips
    // (the cupid's bow) then keeps that skin out.
    std::vector<float> meantRed, aroundRed;
    for (const Lab& p : centreSamples)
        if (byCounts(p) > 0.5f) meantRed.push_back(redness(p));
    // Under the centre much as on the ring (a stroke over plain skin): nothing to follow.
    const auto standsOut = std::count_if(centreSamples.begin(), centreSamples.end(),
                                         [&](const Lab& p) { return moreCommon(p) > kStandsOut; });
    if (float(standsOut) < kLeastMeant * float(centreSamples.size())) return false;
    for (const Lab& p : ringSamples)
        if (byCounts(p) <= 0.5f) aroundRed.push_back(redness(p));
    float redFloor = -1e9f, redWidth = 1.0f;
    bool lipRed = false;
    if (!meantRed.empty() && !aroundRed.empty()) {
        const float m = median(meantRed), a = median(aroundRed);
        if (m > a + kRedderBy) {
            redFloor = 0.5f * (m + a);
            redWidth = 0.15f * (m - a);
            lipRed = true;
        }
    }
    // A small brush's centre can run along the skin just past a thin lip: when what the
    // counts call meant is not redder than around, but a good share of the brush's disc is
    // redder than the ring, the lips are that redder part, told by redness alone.
    bool byRedAlone = false;
    if (!lipRed && !ringSamples.empty()) {
        std::vector<float> ringRed;
        for (const Lab& p : ringSamples) ringRed.push_back(redness(p));
        const float a = median(ringRed);
        std::vector<float> redder;
        for (float r : discRed)
            if (r > a + kRedderBy) redder.push_back(r);
        if (!redder.empty() && float(redder.size()) >= kLeastMeant * float(discRed.size())) {
            const float m = median(redder);
            redFloor = 0.5f * (m + a);
            redWidth = 0.15f * (m - a);
            lipRed = byRedAlone = true;
        }
    }

    // How much each photo pixel of the texels is meant: the lips' own pixels are those joined
    // to what was meant under the brush's centre through meant pixels, so a reddish shadow
    // beyond the lip line (under a nose, in a crease) that the colours alone would call lip
    // stays as it is. Joined to them, a pixel as red as lips is lip too, though its colour is
    // rare under the centre: the lips' darker corners and their shine.
    const int mx0 = int(std::floor(float(x0) * sx)), mx1 = std::min(int(std::floor(float(x1) * sx)), photo.width());
    const int my0 = int(std::floor(float(y0) * sy)), my1 = std::min(int(std::floor(float(y1) * sy)), photo.height());
    const int mw = mx1 - mx0, mh = my1 - my0;
    if (mw <= 0 || mh <= 0) return false;
    // grows: how red a pixel inside the brush's disc is for lips, where lips are told by red.
    std::vector<float> meant(size_t(mw) * size_t(mh), 0.0f), grows(meant.size(), 0.0f);
    std::vector<int> joined;
    for (int y = my0; y < my1; ++y)
        for (int x = mx0; x < mx1; ++x) {
            const float d = depthAt(x, y);
            const Lab p = toLab(photo.at(x, y));
            if (p.L < kDarkInside) continue;
            const size_t k = size_t(y - my0) * size_t(mw) + size_t(x - mx0);
            const float red = smoothstep(redFloor - redWidth, redFloor + redWidth, redness(p));
            meant[k] = byRedAlone ? (d < 1.0f ? red : 0.0f) : byCounts(p) * red;
            if (lipRed && d < 1.0f) grows[k] = red;
            if (d <= (byRedAlone ? 1.0f : centreDepth) && meant[k] > 0.5f) joined.push_back(int(k));
        }
    // Each seed's patch of joined pixels; a patch much smaller than the largest (a reddish
    // spot of skin the brush's disc reached past the lip line) is not the lips.
    std::vector<int> patchOf(meant.size(), -1), patchSize;
    std::vector<int> queue;
    for (const int seed : joined) {
        if (patchOf[size_t(seed)] >= 0) continue;
        const int id = int(patchSize.size());
        patchOf[size_t(seed)] = id;
        queue.assign(1, seed);
        for (size_t n = 0; n < queue.size(); ++n) {
            const int k = queue[n], x = k % mw, y = k / mw;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= mw || v >= mh) continue;
                    const size_t q = size_t(v) * size_t(mw) + size_t(u);
                    if (patchOf[q] >= 0 || std::max(meant[q], grows[q]) <= 0.5f) continue;
                    meant[q] = std::max(meant[q], grows[q]);
                    patchOf[q] = id;
                    queue.push_back(int(q));
                }
        }
        patchSize.push_back(int(queue.size()));
    }
    if (!joined.empty()) {
        const int largest = *std::max_element(patchSize.begin(), patchSize.end());
        for (size_t k = 0; k < meant.size(); ++k)
            if (patchOf[k] < 0 || float(patchSize[size_t(patchOf[k])]) < kLeastPatch * float(largest)) meant[k] = 0.0f;
    }

    for (int j = y0; j < y1; ++j) {
        for (int i = x0; i < x1; ++i) {
            // The brush's own strength at the texel's centre (a dab is at full strength to
            // 0.7 of its radius, then fades), without the colour match the dabs made.
            const float d = depthAt(int((float(i) + 0.5f) * sx), int((float(j) + 0.5f) * sy));
            const float strength = std::clamp(2.0f * (1.0f - d * d), 0.0f, 1.0f);
            float meantShare = 0;
            int n = 0;
            if (strength > 0.0f) {
                const int qx0 = int(std::floor(float(i) * sx)), qx1 = std::min(int(std::floor(float(i + 1) * sx)), mx1);
                const int qy0 = int(std::floor(float(j) * sy)), qy1 = std::min(int(std::floor(float(j + 1) * sy)), my1);
                for (int y = qy0; y < qy1; ++y)
                    for (int x = qx0; x < qx1; ++x) {
                        ++n;
                        meantShare += meant[size_t(y - my0) * size_t(mw) + size_t(x - mx0)];
                    }
            }
            // The share of the texel's pixels that are meant: which of them take the colour is
            // decided again, per pixel, where the canvas is laid.
            const float share = n > 0 ? meantShare / float(n) : 0.0f;
            const uint32_t byte = uint32_t(std::lround(255.0f * strength * share));
            mask.at(i, j) = byte | byte << 8 | byte << 16 | byte << 24;
        }
    }
    return true;
}

} // namespace strokeoutline
