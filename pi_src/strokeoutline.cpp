#include "strokeoutline.h"

#include "rgbaimage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace strokeoutline {
namespace {

struct Lab {
    float L = 0, a = 0, b = 0;
};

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

// Red against yellow: higher on lips than on the skin around them.
float redness(const Lab& p) { return p.a - 0.5f * p.b; }

// Lips count as redder than what is around them when their redness is above by this much.
constexpr float kRedderBy = 3.0f;
// A pixel is lip when its redness is above this share of the way from the skin's to the lips'.
constexpr float kLipShare = 0.5f;
// Light counts this much less than redness in telling lips from skin: shine and creases change
// a lip's light far more than its colour.
constexpr float kLightWeight = 0.5f;
// How sure a single pixel's colour can make it of its kind (natural log of the odds), and how
// much each of its eight neighbours counts toward it.
constexpr float kSure = 6.0f;
constexpr float kNeighbourWeight = 0.35f;
// A pixel as likely lip as skin stays skin: colour past the lip line shows more than a lip's
// edge left as it was.
constexpr float kFavourSkin = 1.0f;
// Lips are followed out to their line as far as this many disc radii from the stroke's path.
constexpr float kReach = 2.0f;
// Below this lightness a pixel is the inside of a mouth (or a lash line): lip only as the
// line between closed lips.
constexpr float kDarkInside = 30.0f;
// A pixel's colour is clearly not the skin's this many of the skin's spreads (a*, b*) away.
constexpr float kUnlikeSkin = 4.0f;
// Lips have a second colour under the brush when that colour holds this share of its disc.
constexpr float kSecondColourShare = 0.05f;
// A patch of lip pixels smaller than this share of the largest is reddish skin, not lips.
constexpr float kLeastPatch = 0.25f;

float percentile(std::vector<float> v, float q)
{
    const auto at = v.begin() + std::ptrdiff_t(std::min(v.size() - 1, size_t(q * float(v.size()))));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// The ring past a stroke's edge holds the skin around the lips, and where the brush is smaller
// than the lips, lips too: the skin's level is that of the less red of the two groups its
// values fall into (two means), when it is not a mere tenth of them.
float lessRed(const std::vector<float>& values)
{
    float low = percentile(values, 0.1f), high = percentile(values, 0.9f);
    size_t lowCount = values.size();
    for (int round = 0; round < 12 && high - low > 1e-3f; ++round) {
        double lowSum = 0, highSum = 0;
        size_t lows = 0;
        for (const float v : values) {
            if (std::fabs(v - low) <= std::fabs(v - high)) {
                lowSum += v;
                ++lows;
            } else {
                highSum += v;
            }
        }
        if (lows == 0 || lows == values.size()) break;
        low = float(lowSum / double(lows));
        high = float(highSum / double(values.size() - lows));
        lowCount = lows;
    }
    return float(lowCount) >= 0.1f * float(values.size()) ? low : percentile(values, 0.5f);
}

// Flags of a w x h area grown by flood fill (8 neighbours) from seeds through pixels for which
// open(k) holds; returns the size of each patch and sets patchOf.
template <typename Open>
std::vector<int> patches(int w, int h, const std::vector<int>& seeds, Open open, std::vector<int>& patchOf)
{
    std::vector<int> sizes, queue;
    patchOf.assign(size_t(w) * size_t(h), -1);
    for (const int seed : seeds) {
        if (patchOf[size_t(seed)] >= 0) continue;
        const int id = int(sizes.size());
        patchOf[size_t(seed)] = id;
        queue.assign(1, seed);
        for (size_t n = 0; n < queue.size(); ++n) {
            const int k = queue[n], x = k % w, y = k / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= w || v >= h) continue;
                    const int q = v * w + u;
                    if (patchOf[size_t(q)] >= 0 || !open(q)) continue;
                    patchOf[size_t(q)] = id;
                    queue.push_back(q);
                }
        }
        sizes.push_back(int(queue.size()));
    }
    return sizes;
}

// The pixels of a w x h set (flags) whose square of side 2e + 1 around them holds `least` or
// more of the set's pixels.
std::vector<uint8_t> boxed(const std::vector<uint8_t>& set, int w, int h, int e, int least)
{
    std::vector<int> sums((size_t(w) + 1) * (size_t(h) + 1), 0);
    auto at = [&](int x, int y) -> int& { return sums[size_t(y) * size_t(w + 1) + size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x + 1, y + 1) = (set[size_t(y) * size_t(w) + size_t(x)] ? 1 : 0) + at(x, y + 1) + at(x + 1, y) - at(x, y);
    std::vector<uint8_t> out(set.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ax = std::max(x - e, 0), ay = std::max(y - e, 0), bx = std::min(x + e + 1, w), by = std::min(y + e + 1, h);
            out[size_t(y) * size_t(w) + size_t(x)] = at(bx, by) - at(ax, by) - at(bx, ay) + at(ax, ay) >= least ? 1 : 0;
        }
    return out;
}

// A kind of colour: the mean and spread of a*, b* and light of its pixels (a normal
// distribution in each, taken as independent; light counts less).
struct Kind {
    static constexpr int kParts = 3;
    double sum[kParts] = {}, squares[kParts] = {};
    int count = 0;
    float mean[kParts] = {}, spread[kParts] = {1, 1, 1};
    void add(const Lab& p)
    {
        const float v[kParts] = {p.a, p.b, p.L};
        for (int k = 0; k < kParts; ++k) {
            sum[k] += v[k];
            squares[k] += double(v[k]) * v[k];
        }
        ++count;
    }
    // Spreads of at least a unit: a kind never is one colour.
    void finish()
    {
        for (int k = 0; k < kParts; ++k) {
            mean[k] = float(sum[k] / count);
            spread[k] = float(std::sqrt(std::max(squares[k] / count - double(mean[k]) * mean[k], 0.0) + 1.0));
        }
        spread[2] /= kLightWeight;
    }
    float logLikelihood(const Lab& p) const
    {
        const float v[kParts] = {p.a, p.b, p.L};
        float sum = 0;
        for (int k = 0; k < kParts; ++k) {
            const float z = (v[k] - mean[k]) / spread[k];
            sum += -0.5f * z * z - std::log(spread[k]);
        }
        return sum;
    }
};

} // namespace

bool findLips(const RgbaImage& photo, const std::vector<Dab>& dabs, int x0, int y0, int x1, int y1, LipPixels& out)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, photo.width());
    y1 = std::min(y1, photo.height());
    if (x0 >= x1 || y0 >= y1 || dabs.empty()) return false;
    const int w = x1 - x0, h = y1 - y0;
    const size_t n = size_t(w) * size_t(h);
    float radius = 0;
    for (const Dab& d : dabs) radius = std::max(radius, std::max(d.radius, 0.5f));

    // How far each pixel lies inside the stroke: its distance to the nearest dab's centre over
    // that dab's radius (below 1 inside a disc).
    // The skin is read on a ring just past the reach (where the brush is smaller than the lips,
    // a ring at the brush's own edge lies on the lips).
    const float ringWidth = std::max(0.3f, 2.0f / radius), far = kReach + ringWidth;
    std::vector<float> depth(n, 1e9f);
    for (const Dab& d : dabs) {
        const float r = std::max(d.radius, 0.5f), reach = r * far;
        const int bx0 = std::max(int(std::floor(d.x - reach)), x0), bx1 = std::min(int(std::ceil(d.x + reach)) + 1, x1);
        const int by0 = std::max(int(std::floor(d.y - reach)), y0), by1 = std::min(int(std::ceil(d.y + reach)) + 1, y1);
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x) {
                float& e = depth[size_t(y - y0) * size_t(w) + size_t(x - x0)];
                e = std::min(e, std::hypot(float(x) + 0.5f - d.x, float(y) + 0.5f - d.y) / r);
            }
    }

    // Each pixel's colour, lightness and redness.
    std::vector<Lab> colour(n);
    std::vector<float> light(n), red(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            colour[i] = toLab(photo.at(x0 + x, y0 + y));
            light[i] = colour[i].L;
            red[i] = redness(colour[i]);
        }
    // The lips' level under the brush's centre (its redder part: a centre can run along a thin
    // lip's edge), the skin's on the ring just past the brush's edge.
    const float centreDepth = std::max(0.2f, 1.0f / radius);
    std::vector<float> centre, ring;
    for (size_t i = 0; i < n; ++i) {
        if (light[i] < kDarkInside) continue;
        if (depth[i] <= centreDepth) centre.push_back(red[i]);
        else if (depth[i] >= kReach && depth[i] <= kReach + ringWidth) ring.push_back(red[i]);
    }
    if (centre.size() < 9 || ring.size() < 16) return false;
    const float skin = lessRed(ring), lips = percentile(centre, 0.75f);
    if (lips - skin < kRedderBy) return false;
    const float threshold = skin + kLipShare * (lips - skin);
    auto open = [&](size_t i) { return depth[i] <= kReach && light[i] >= kDarkInside; };

    // Lip and skin as two kinds of colour (a*, b* and light): the lip pixels sure of their
    // kind are the lip-red ones within the brush's disc joined to its inner half (lips already
    // coloured by an earlier stroke may lie beyond it), the skin's are those of the ring less
    // red than the threshold. Each pixel is then the kind its colour is
    // more likely to be, weighed with what its neighbours are (grain and a photo's upscaling
    // make single pixels noisy; a pale lip's colour fading toward its line stays lip as long
    // as it is more like the lips than like the skin).
    std::vector<int> seeds;
    for (int i = 0; i < int(n); ++i)
        if (depth[size_t(i)] <= 0.5f && open(size_t(i)) && red[size_t(i)] > threshold) seeds.push_back(i);
    if (seeds.empty()) return false;
    std::vector<int> sure;
    patches(w, h, seeds, [&](int q) { return open(size_t(q)) && red[size_t(q)] > threshold; }, sure);
    Kind lipKind, skinKind;
    for (size_t i = 0; i < n; ++i) {
        if (sure[i] >= 0 && depth[i] <= 1.0f) lipKind.add(colour[i]);
        else if (light[i] >= kDarkInside && depth[i] >= kReach && depth[i] <= kReach + ringWidth && red[i] < threshold)
            skinKind.add(colour[i]);
    }
    if (lipKind.count < 9 || skinKind.count < 16) return false;
    lipKind.finish();
    skinKind.finish();
    // Lips an earlier stroke coloured in part have two colours under the brush: the colour
    // laid on them, which sets the level above, and their own, which may then fall below
    // half-way (pale lips under a strong colour). The pixels in the brush's disc that are not
    // the sure lips, redder than the skin and clearly not of its colour, are lips of a second
    // colour when they are a good share of the disc (a lip's blurred edge or the line between
    // the lips is not); they are sure lips too.
    Kind otherKind;
    std::vector<int> otherSeeds;
    int inDisc = 0;
    for (int i = 0; i < int(n); ++i) {
        if (depth[size_t(i)] > 1.0f || !open(size_t(i))) continue;
        ++inDisc;
        if (sure[size_t(i)] >= 0 || red[size_t(i)] < skin + kRedderBy) continue;
        const Lab& p = colour[size_t(i)];
        const float za = (p.a - skinKind.mean[0]) / skinKind.spread[0], zb = (p.b - skinKind.mean[1]) / skinKind.spread[1];
        if (za * za + zb * zb < kUnlikeSkin * kUnlikeSkin) continue;
        otherKind.add(p);
        otherSeeds.push_back(i);
    }
    const bool twoColours = otherKind.count >= 9 && float(otherKind.count) >= kSecondColourShare * float(inDisc);
    if (twoColours) {
        otherKind.finish();
        seeds.insert(seeds.end(), otherSeeds.begin(), otherSeeds.end());
    }
    // Both kinds weighed with the same spread: the line between them lies half-way, where a line
    // blurred over a few pixels is.
    for (int k = 0; k < Kind::kParts; ++k)
        lipKind.spread[k] = skinKind.spread[k] = otherKind.spread[k] = 0.5f * (lipKind.spread[k] + skinKind.spread[k]);
    std::vector<float> odds(n, -kSure);
    for (size_t i = 0; i < n; ++i)
        if (open(i)) {
            float lipLikelihood = lipKind.logLikelihood(colour[i]);
            if (twoColours) lipLikelihood = std::max(lipLikelihood, otherKind.logLikelihood(colour[i]));
            odds[i] = std::clamp(lipLikelihood - skinKind.logLikelihood(colour[i]), -kSure, kSure);
        }
    std::vector<uint8_t> kind(n, 0);
    for (size_t i = 0; i < n; ++i) kind[i] = odds[i] > 0 ? 1 : 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<uint8_t> next = kind;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (!open(i)) continue;
                float vote = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int u = x + dx, v = y + dy;
                        if ((dx == 0 && dy == 0) || u < 0 || v < 0 || u >= w || v >= h) continue;
                        const size_t q = size_t(v) * size_t(w) + size_t(u);
                        if (light[q] < kDarkInside) continue;   // the dark line between the lips has no say
                        vote += kind[q] ? 1.0f : -1.0f;
                    }
                next[i] = odds[i] + kNeighbourWeight * vote > kFavourSkin ? 1 : 0;
            }
        kind.swap(next);
    }
    // Lips are a body, not a line: a fine wrinkle as red as they are, running into them, is cut
    // off (the set is opened by a square as wide as a 24th of the brush's radius).
    const int e = int(std::lround(radius / 24.0f));
    if (e > 0) kind = boxed(boxed(kind, w, h, e, (2 * e + 1) * (2 * e + 1)), w, h, e, 1);

    // The lips are those pixels joined to the sure ones in the inner half of the brush's disc;
    // of the patches that makes, only the large ones (a reddish spot of skin is small).
    std::vector<int> patchOf;
    const std::vector<int> sizes = patches(w, h, seeds, [&](int q) { return kind[size_t(q)] != 0; }, patchOf);
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    std::vector<uint8_t> lip(n, 0);
    std::vector<float> lipLight;
    for (size_t i = 0; i < n; ++i)
        if (patchOf[i] >= 0 && float(sizes[size_t(patchOf[i])]) >= kLeastPatch * float(largest)) {
            lip[i] = 1;
            lipLight.push_back(light[i]);
        }
    const float lipsLight = percentile(lipLight, 0.5f);

    // The line between closed lips: a few pixels, darker than the lips or as red, with lip
    // right above and right below them.
    const int gap = int(std::lround(std::max(3.0f, 0.25f * radius)));
    for (int x = 0; x < w; ++x) {
        int last = -1;
        for (int y = 0; y < h; ++y) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (!lip[i]) continue;
            if (last >= 0 && y - last > 1 && y - last - 1 <= gap) {
                bool line = true;
                for (int v = last + 1; v < y && line; ++v) {
                    const size_t j = size_t(v) * size_t(w) + size_t(x);
                    line = depth[j] <= kReach && (light[j] < lipsLight || red[j] > threshold);
                }
                for (int v = last + 1; v < y && line; ++v) lip[size_t(v) * size_t(w) + size_t(x)] = 2;
            }
            last = y;
        }
    }
    // Enclosed in the lips, a crease or a shine is lip: the pixels that are not lip and cannot
    // be reached from beyond the lips, in holes no wider than half the brush's radius.
    std::vector<int> outside;
    for (int i = 0; i < int(n); ++i) {
        const int x = i % w, y = i / w;
        if (!lip[size_t(i)] && (x == 0 || y == 0 || x == w - 1 || y == h - 1 || depth[size_t(i)] > kReach))
            outside.push_back(i);
    }
    std::vector<int> reached;
    patches(w, h, outside, [&](int q) { return lip[size_t(q)] == 0; }, reached);
    std::vector<int> holeSeeds;
    for (int i = 0; i < int(n); ++i)
        if (!lip[size_t(i)] && reached[size_t(i)] < 0) holeSeeds.push_back(i);
    std::vector<int> holeOf;
    const std::vector<int> holeSizes = patches(
        w, h, holeSeeds, [&](int q) { return lip[size_t(q)] == 0 && reached[size_t(q)] < 0; }, holeOf);
    const float smallHole = 0.25f * radius * radius;
    for (size_t i = 0; i < n; ++i)
        if (holeOf[i] >= 0 && float(holeSizes[size_t(holeOf[i])]) <= smallHole) lip[i] = 1;

    out.x0 = x0;
    out.y0 = y0;
    out.width = w;
    out.height = h;
    out.lip.assign(n, 0);
    for (size_t i = 0; i < n; ++i) out.lip[i] = lip[i] ? 1 : 0;
    return true;
}

void writeShares(const LipPixels& lips, int photoWidth, int photoHeight, RgbaImage& mask, int x0, int y0, int x1,
                 int y1)
{
    const int W = mask.width(), H = mask.height();
    const float sx = float(photoWidth) / float(W), sy = float(photoHeight) / float(H);
    for (int j = std::max(y0, 0); j < std::min(y1, H); ++j)
        for (int i = std::max(x0, 0); i < std::min(x1, W); ++i) {
            const int qx0 = int(std::floor(float(i) * sx)), qx1 = std::max(int(std::floor(float(i + 1) * sx)), qx0 + 1);
            const int qy0 = int(std::floor(float(j) * sy)), qy1 = std::max(int(std::floor(float(j + 1) * sy)), qy0 + 1);
            int count = 0, all = 0;
            for (int y = qy0; y < qy1; ++y)
                for (int x = qx0; x < qx1; ++x) {
                    ++all;
                    count += lips(x, y) ? 1 : 0;
                }
            const uint32_t byte = uint32_t(std::lround(255.0f * float(count) / float(all)));
            mask.at(i, j) = byte | byte << 8 | byte << 16 | byte << 24;
        }
}

bool followOutline(const RgbaImage& photo, RgbaImage& mask, const std::vector<Dab>& dabs, int x0, int y0, int x1,
                   int y1)
{
    const int W = mask.width(), H = mask.height();
    if (W <= 0 || H <= 0 || photo.width() <= 0) return false;
    const float sx = float(photo.width()) / float(W), sy = float(photo.height()) / float(H);
    // The photo around the texels, out to the ring past the stroke's reach.
    float radius = 0;
    for (const Dab& d : dabs) radius = std::max(radius, d.radius);
    const int more = int(std::ceil(0.5f * radius)) + 1;
    LipPixels lips;
    if (!findLips(photo, dabs, int(std::floor(float(x0) * sx)) - more, int(std::floor(float(y0) * sy)) - more,
                  int(std::ceil(float(x1) * sx)) + more, int(std::ceil(float(y1) * sy)) + more, lips))
        return false;
    writeShares(lips, photo.width(), photo.height(), mask, x0, y0, x1, y1);
    return true;
}

} // namespace strokeoutline
