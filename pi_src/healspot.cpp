#include "healspot.h"

#include "rgbaimage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// How far (RGB levels, Euclidean) a ring's median may lie from the skin beyond it and still
// be skin; the middle must lie twice as far off to be a blemish.
const float kSkinLevels = 12.0f;

using Colour = std::array<float, 3>;

float distance(const Colour& a, const Colour& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

Colour medianOf(std::vector<float> (&channels)[3])
{
    Colour out{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        std::vector<float>& v = channels[k];
        if (v.empty()) continue;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        out[size_t(k)] = v[v.size() / 2];
    }
    return out;
}

} // namespace

float blemishRadius(const RgbaImage& image, bool bgra, float x, float y, float radius)
{
    const int rings = int(radius);
    if (rings < 2) return 0.0f;
    auto colourAt = [&](int i, int j) {
        const uint32_t p = image.at(std::clamp(i, 0, image.width() - 1), std::clamp(j, 0, image.height() - 1));
        const float first = float(p & 255), g = float((p >> 8) & 255), third = float((p >> 16) & 255);
        return Colour{bgra ? third : first, g, bgra ? first : third};
    };
    // Each pixel against a circle around the middle at its own angle (a box mean there), so
    // that an edge or a shade running through the middle, which a line from the middle to
    // that circle does not cross, counts as nothing: the median of those differences over
    // each ring one pixel wide, from the middle out to that circle.
    auto ringMedians = [&](float reference) {
        const int box = std::max(1, int(reference) / 12), count = int(reference);
        // The circle's box means at one angle a pixel along it.
        const int angles = std::max(16, int(6.2831853f * reference));
        std::vector<Colour> circle(size_t(angles), Colour{0, 0, 0});
        for (int n = 0; n < angles; ++n) {
            const float a = 6.2831853f * float(n) / float(angles);
            const int ci = int(std::floor(x + reference * std::cos(a)));
            const int cj = int(std::floor(y + reference * std::sin(a)));
            Colour& sum = circle[size_t(n)];
            for (int j = -box; j <= box; ++j)
                for (int i = -box; i <= box; ++i) {
                    const Colour c = colourAt(ci + i, cj + j);
                    for (int k = 0; k < 3; ++k) sum[size_t(k)] += c[size_t(k)];
                }
            for (float& v : sum) v /= float((2 * box + 1) * (2 * box + 1));
        }
        auto referenceAt = [&](float u, float v) {
            const float a = std::atan2(v, u) * float(angles) / 6.2831853f;
            return circle[size_t((int(std::lround(a)) % angles + angles) % angles)];
        };
        std::vector<std::vector<float>> values[3];
        for (auto& v : values) v.assign(size_t(count) + 1, {});
        for (int j = int(std::floor(y - reference)); j <= int(std::ceil(y + reference)); ++j)
            for (int i = int(std::floor(x - reference)); i <= int(std::ceil(x + reference)); ++i) {
                const float u = float(i) + 0.5f - x, v = float(j) + 0.5f - y, d = std::hypot(u, v);
                // (the very middle has no direction)
                if (d > float(count) + 0.999f || d < 0.5f) continue;
                const Colour c = colourAt(i, j), r = referenceAt(u, v);
                for (int k = 0; k < 3; ++k) values[k][size_t(d)].push_back(c[size_t(k)] - r[size_t(k)]);
            }
        std::vector<Colour> median(size_t(count) + 1);
        for (int ring = count; ring >= 0; --ring) {
            std::vector<float> channels[3] = {values[0][size_t(ring)], values[1][size_t(ring)],
                                              values[2][size_t(ring)]};
            median[size_t(ring)] = channels[0].empty() && ring < count ? median[size_t(ring) + 1] : medianOf(channels);
        }
        return median;
    };
    // The smallest radius b (every pixel up to 8, then a quarter more each time) from which
    // the rings out to 3b + 3 (within the circle) are alike, against that circle, while the
    // middle (its rings within b / 2) is not.
    for (int b = 1; b <= 3 * rings / 5 + 1; b = b < 8 ? b + 1 : b + b / 4) {
        const float reference = std::min(0.9f * radius, float(3 * b + 3));
        const std::vector<Colour> median = ringMedians(reference);
        const int outer = int(median.size()) - 1;
        if (outer <= b) continue;
        std::vector<float> channels[3];
        for (int ring = b; ring <= outer; ++ring)
            for (int k = 0; k < 3; ++k) channels[k].push_back(median[size_t(ring)][size_t(k)]);
        const Colour skin = medianOf(channels);
        bool even = true;
        for (int ring = b; ring <= outer && even; ++ring) even = distance(median[size_t(ring)], skin) <= kSkinLevels;
        if (!even) continue;
        float middle = 0;
        for (int ring = 0; ring <= b / 2; ++ring) middle = std::max(middle, distance(median[size_t(ring)], skin));
        if (middle > 2.0f * kSkinLevels) return float(b);
    }
    return 0.0f;
}
