#include "bandheal.h"

#include "fbo.h"
#include "piassert.h"
#include "rgbaimage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The blur pyramid that split the photo (the pipe's construction, dblurhd.glsl and
// lib/blurstep.glsl): level 0 steps radius x 9/19 of the photo's width with a sigma of 4.2
// steps, level 1 twice that step; neither blurs narrower than 1.1 of its own texels
// (MIN_SIGMA there).
const float kLevelStep = 0.0015f * 9.0f / 19.0f;
const float kSigmaSteps = 4.2f;
const float kMinSigmaTexels = 1.1f;

// Just outside the healed disc, the light the copy must meet (units of r), and its samples.
const float kEdgeRadius = 1.15f;
const int kEdgeSamples = 48;
// The light added is a harmonic of up to this order around the rim (see heal).
const int kLightOrder = 2;
// An edge crosses the disc when the first harmonic of the rim's luma is at least this
// (levels; an edge of contrast C gives about 0.64 C, skin's light a few levels). Its
// contrast is read this far (units of r) to either side of it, and judged only where it
// is at least kEdgeContrast levels around both the spot and the source; its step is
// raised or lowered by at most kEdgeWiden levels on each side.
const float kEdgeHarmonic = 10.0f;
const float kEdgeDepth = 0.6f;
const float kEdgeContrast = 15.0f;
const float kEdgeWiden = 30.0f;

// Detail bands store a level difference d as the byte 128 + 127 d / 255.
const float kDetailLevels = 255.0f / 127.0f;

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Rect clampedRect(int x0, int y0, int x1, int y1, int w, int h)
{
    return {std::max(x0, 0), std::max(y0, 0), std::min(x1, w), std::min(y1, h)};
}

// Three floats (R, G, B) per texel of a rectangle of a grid.
struct Plane {
    Rect rect;
    std::vector<float> v;
    explicit Plane(const Rect& r = Rect()) : rect(r), v(size_t(std::max(r.w(), 0)) * size_t(std::max(r.h(), 0)) * 3, 0.0f) {}
    float* at(int x, int y) { return &v[3 * (size_t(y - rect.y0) * size_t(rect.w()) + size_t(x - rect.x0))]; }
    const float* at(int x, int y) const
    {
        return &v[3 * (size_t(y - rect.y0) * size_t(rect.w()) + size_t(x - rect.x0))];
    }
    // Clamped to the rectangle, as a texture clamps to its edge.
    const float* clampedAt(int x, int y) const
    {
        return at(std::clamp(x, rect.x0, rect.x1 - 1), std::clamp(y, rect.y0, rect.y1 - 1));
    }
};

// One band of n texels across a photo of `photo` pixels: where the combiner samples it.
struct Grid {
    int nw, nh;      // texels
    int pw, ph;      // photo pixels
    // The texel coordinate (texel centres at whole numbers) of a photo pixel's centre.
    float tx(int i) const { return (float(i) + 0.5f) * float(nw) / float(pw) - 0.5f; }
    float ty(int j) const { return (float(j) + 0.5f) * float(nh) / float(ph) - 0.5f; }
    // The texels that bilinear samples of the photo rectangle read.
    Rect cover(const Rect& photo) const
    {
        return clampedRect(int(std::floor(tx(photo.x0))) - 1, int(std::floor(ty(photo.y0))) - 1,
                           int(std::floor(tx(photo.x1 - 1))) + 3, int(std::floor(ty(photo.y1 - 1))) + 3, nw, nh);
    }
};

// A bilinear sample of a plane at texel coordinate (u, v), clamped to its rectangle.
void bilinear(const Plane& p, float u, float v, float out[3])
{
    const int x = int(std::floor(u)), y = int(std::floor(v));
    const float fx = u - float(x), fy = v - float(y);
    const float* a = p.clampedAt(x, y);
    const float* b = p.clampedAt(x + 1, y);
    const float* c = p.clampedAt(x, y + 1);
    const float* d = p.clampedAt(x + 1, y + 1);
    for (int k = 0; k < 3; ++k)
        out[k] = (1 - fy) * ((1 - fx) * a[k] + fx * b[k]) + fy * ((1 - fx) * c[k] + fx * d[k]);
}

// The low and middle bands as the combiner reads them at the centre of photo pixel (i, j).
void lowAndMiddle(const Plane& low, const Grid& lowGrid, const Plane& middle, const Grid& middleGrid, int i, int j,
                  float out[3])
{
    float l[3], m[3];
    bilinear(low, lowGrid.tx(i), lowGrid.ty(j), l);
    bilinear(middle, middleGrid.tx(i), middleGrid.ty(j), m);
    for (int k = 0; k < 3; ++k) out[k] = l[k] + m[k];
}

// A band's texels as levels (R, G, B): the low band's bytes, or a detail band's signed
// difference. The target is read, not changed.
Plane readBand(Fbo* band, const Rect& rect, bool detail)
{
    Plane out(rect);
    if (rect.empty()) return out;
    band->lockRect(rect.x0, rect.y0, rect.w(), rect.h(), true);
    {
        RgbaImage view = band->referWithImage();
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x) {
                const uint32_t word = view.at(x, y);   // B, G, R, A
                float* o = out.at(x, y);
                for (int k = 0; k < 3; ++k) {
                    const float byte = float((word >> (8 * (2 - k))) & 255u);
                    o[k] = detail ? (byte - 128.0f) * kDetailLevels : byte;
                }
            }
    }
    band->unlock();
    return out;
}

// Adds a change (levels) to a band's texels, rounding to its bytes; `applied` becomes what
// the bytes took, in levels.
void addToBand(Fbo* band, const Plane& change, bool detail, Plane& applied)
{
    const Rect& rect = change.rect;
    applied = Plane(rect);
    if (rect.empty()) return;
    band->lockRect(rect.x0, rect.y0, rect.w(), rect.h(), false);
    {
        RgbaImage view = band->referWithImage();
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x) {
                const float* d = change.at(x, y);
                if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
                uint32_t& word = view.at(x, y);
                uint32_t out = word & 0xff000000u;
                float* a = applied.at(x, y);
                for (int k = 0; k < 3; ++k) {
                    const int shift = 8 * (2 - k);
                    const int old = int((word >> shift) & 255u);
                    const float step = detail ? 1.0f / kDetailLevels : 1.0f;
                    const int lowest = detail ? 1 : 0;
                    const int now = std::clamp(int(std::lround(float(old) + d[k] * step)), lowest, 255);
                    a[k] = float(now - old) / step;
                    out |= uint32_t(now) << shift;
                }
                word = out;
            }
    }
    band->unlock();
}

// A separable Gaussian of the plane (zero beyond its rectangle), sigma in texels per axis.
void gaussian(Plane& p, float sigmaX, float sigmaY)
{
    const int w = p.rect.w(), h = p.rect.h();
    std::vector<float> tmp(p.v.size(), 0.0f);
    auto pass = [&](const std::vector<float>& in, std::vector<float>& out, float sigma, bool horizontal) {
        const int n = std::max(1, int(std::ceil(3 * sigma)));
        std::vector<float> kernel(size_t(2 * n + 1));
        float total = 0;
        for (int i = -n; i <= n; ++i) total += kernel[size_t(i + n)] = std::exp(-float(i * i) / (2 * sigma * sigma));
        for (float& k : kernel) k /= total;
        std::fill(out.begin(), out.end(), 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* s = &in[3 * (size_t(y) * w + x)];
                if (s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f) continue;
                for (int i = -n; i <= n; ++i) {
                    const int tx = horizontal ? x + i : x, ty = horizontal ? y : y + i;
                    if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
                    float* o = &out[3 * (size_t(ty) * w + tx)];
                    const float k = kernel[size_t(i + n)];
                    for (int c = 0; c < 3; ++c) o[c] += k * s[c];
                }
            }
    };
    pass(p.v, tmp, sigmaX, true);
    pass(tmp, p.v, sigmaY, false);
}

// An edge crossing the healed disc (a jaw's outline over the shadow under it) may be
// sharper or deeper where the spot is than where the source is, and a copy of a softer
// stretch of it would leave the edge faded through the disc. Where the rim's light says an
// edge crosses (its first harmonic around the rim is strong), the edge is found where it
// enters the disc and where it leaves (its place and its normal there), and its contrast
// across it is read there around the spot and around the source, each from its own edge.
// The copy's edge is then steepened (or softened) by what the spot's contrast exceeds it
// by: half of that is added on the light side of the spot's edge and taken on the dark
// side, with a smooth step across the spot's edge as it runs between the two crossings (a
// cubic with the edge's direction at each), going from the one crossing's amount to the
// other's along it. The heal's light fitted at the rim takes the rest, so the step only
// sharpens the edge and leaves the skin's levels be.
class EdgeStep {
public:
    // rimLuma: the spot's luma at n even angles from +x on the circle of radius `edge`
    // around its centre; spot(u, v, rgb) and copy(u, v, rgb) give the box means around
    // the spot and around the source at offset (u, v) of the spot's frame; r the disc.
    template <class Spot, class Copy>
    EdgeStep(const std::vector<float>& rimLuma, float edge, float r, const Spot& spot, const Copy& copy);

    bool present() const { return present_; }
    // What the copy's edge lacks at (u, v) from the spot's centre (R, G, B levels).
    void at(float u, float v, float out[3]) const;

private:
    static float luma(const float rgb[3]) { return 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]; }

    bool present_ = false;
    float depth_ = 1;   // how far to either side of the edge its levels are read, pixels
    // Per crossing (-along, +along): half the contrast the copy lacks there, R, G, B, and
    // the spot's edge: a point on it and its normal towards the dark side.
    float widen_[2][3] = {};
    float pointX_[2] = {0, 0}, pointY_[2] = {0, 0}, normalX_[2] = {0, 0}, normalY_[2] = {0, 0};
};

template <class Spot, class Copy>
EdgeStep::EdgeStep(const std::vector<float>& rimLuma, float edge, float r, const Spot& spot, const Copy& copy)
    : depth_(kEdgeDepth * r)
{
    const int n = int(rimLuma.size());
    float cosPart = 0, sinPart = 0, rimMean = 0;
    for (int k = 0; k < n; ++k) {
        const float a = 6.2831853f * float(k) / float(n);
        cosPart += 2.0f * rimLuma[size_t(k)] * std::cos(a) / float(n);
        sinPart += 2.0f * rimLuma[size_t(k)] * std::sin(a) / float(n);
        rimMean += rimLuma[size_t(k)] / float(n);
    }
    const float strength = std::hypot(cosPart, sinPart);
    if (strength < kEdgeHarmonic) return;
    // Across the edge towards its dark side, and along it.
    const float acrossX = -cosPart / strength, acrossY = -sinPart / strength;
    const float alongX = -acrossY, alongY = acrossX;
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        // Where the edge meets the rim: the rim's light passing its mean nearest the
        // crossing the harmonic gives (a curved edge meets it off that line), and the
        // edge's own normal there (the box means' gradient), towards the dark.
        float crossX = sign * alongX * edge, crossY = sign * alongY * edge;
        {
            const float at = std::atan2(crossY, crossX);
            float nearest = 1e9f;
            for (int k = 0; k < n; ++k) {
                const float a0 = rimLuma[size_t(k)] - rimMean, a1 = rimLuma[size_t((k + 1) % n)] - rimMean;
                if ((a0 < 0) == (a1 < 0)) continue;
                const float theta = 6.2831853f * (float(k) + a0 / (a0 - a1)) / float(n);
                const float off = std::fabs(std::remainder(theta - at, 6.2831853f));
                if (off < nearest && off < 0.6f) {
                    nearest = off;
                    crossX = edge * std::cos(theta);
                    crossY = edge * std::sin(theta);
                }
            }
        }
        float normalX = acrossX, normalY = acrossY;
        {
            float e0[3], e1[3], e2[3], e3[3];
            const float step = 0.5f * depth_;
            spot(crossX + step, crossY, e0);
            spot(crossX - step, crossY, e1);
            spot(crossX, crossY + step, e2);
            spot(crossX, crossY - step, e3);
            const float gx = luma(e1) - luma(e0), gy = luma(e3) - luma(e2), g = std::hypot(gx, gy);
            if (g > 1.0f && gx * acrossX + gy * acrossY > 0) {
                normalX = gx / g;
                normalY = gy / g;
            }
        }
        // Each side's levels are read from where the edge itself lies on that line, around
        // the spot and around the source apart, so that a copy whose edge lies a little off
        // is judged on its depth, not on its place.
        float levels[2][2][3];   // [spot, copy][light, dark]
        for (int which = 0; which < 2; ++which) {
            auto sample = [&](float h, float out[3]) {
                if (which == 0) spot(crossX + h * normalX, crossY + h * normalY, out);
                else copy(crossX + h * normalX, crossY + h * normalY, out);
            };
            // The edge: where the line's light falls through the middle of its ends.
            const int steps = 8;
            float line[steps + 1];
            for (int i = 0; i <= steps; ++i) {
                float rgb[3];
                sample(depth_ * (2.0f * float(i) / float(steps) - 1.0f), rgb);
                line[i] = luma(rgb);
            }
            const float middle = 0.5f * (line[0] + line[steps]);
            float at = 0, nearest = 1e9f;
            for (int i = 0; i < steps; ++i) {
                const float a0 = line[i] - middle, a1 = line[i + 1] - middle;
                if ((a0 < 0) == (a1 < 0) || a0 == a1) continue;
                const float h = depth_ * (2.0f * (float(i) + a0 / (a0 - a1)) / float(steps) - 1.0f);
                if (std::fabs(h) < nearest) {
                    nearest = std::fabs(h);
                    at = h;
                }
            }
            sample(at - depth_, levels[which][0]);
            sample(at + depth_, levels[which][1]);
            if (which == 0) {
                pointX_[side] = crossX + at * normalX;
                pointY_[side] = crossY + at * normalY;
                normalX_[side] = normalX;
                normalY_[side] = normalY;
            }
        }
        if (luma(levels[0][0]) - luma(levels[0][1]) < kEdgeContrast ||
            luma(levels[1][0]) - luma(levels[1][1]) < kEdgeContrast)
            return;
        for (int c = 0; c < 3; ++c) {
            const float wider = (levels[0][0][c] - levels[0][1][c]) - (levels[1][0][c] - levels[1][1][c]);
            widen_[side][c] = std::clamp(0.5f * wider, -kEdgeWiden, kEdgeWiden);
        }
    }
    present_ = true;
}

void EdgeStep::at(float u, float v, float out[3]) const
{
    out[0] = out[1] = out[2] = 0;
    if (!present_) return;
    const float ex = pointX_[1] - pointX_[0], ey = pointY_[1] - pointY_[0];
    const float length = std::max(std::hypot(ex, ey), 1.0f), alongU = ex / length, alongV = ey / length;
    float acrossU = -alongV, acrossV = alongU;
    if (acrossU * (normalX_[0] + normalX_[1]) + acrossV * (normalY_[0] + normalY_[1]) < 0) {
        acrossU = -acrossU;
        acrossV = -acrossV;
    }
    auto slope = [&](int side) {
        const float tu = -normalY_[side], tv = normalX_[side];
        const float de = tu * alongU + tv * alongV, dm = tu * acrossU + tv * acrossV;
        return std::fabs(de) < 1e-3f ? 0.0f : std::clamp(dm / de, -1.0f, 1.0f);
    };
    const float pu = u - pointX_[0], pv = v - pointY_[0];
    const float t = std::clamp((pu * alongU + pv * alongV) / length, 0.0f, 1.0f);
    const float curve = length * ((t * t * t - 2 * t * t + t) * slope(0) + (t * t * t - t * t) * slope(1));
    // Across the edge, -1 on its light side to 1 on its dark side.
    const float s = std::clamp((pu * acrossU + pv * acrossV - curve) / depth_, -1.0f, 1.0f);
    const float step = s * (1.5f - 0.5f * s * s);
    for (int c = 0; c < 3; ++c) out[c] = -step * ((1.0f - t) * widen_[0][c] + t * widen_[1][c]);
}

} // namespace

BandHeal::BandHeal(Fbo* fine, Fbo* middle, Fbo* low) : fine_(fine), middle_(middle), low_(low)
{
    PI_ASSERT(fine && middle && low);
    width_ = fine->width();
    height_ = fine->height();
    const float step = kSigmaSteps * kLevelStep * float(width_);
    sigma0_[0] = std::max(step, kMinSigmaTexels * float(width_) / float(middle->width()));
    sigma0_[1] = std::max(step, kMinSigmaTexels * float(height_) / float(middle->height()));
    sigma1_[0] = std::max(2 * step, kMinSigmaTexels * float(width_) / float(low->width()));
    sigma1_[1] = std::max(2 * step, kMinSigmaTexels * float(height_) / float(low->height()));
}

float BandHeal::reach() const
{
    const float sx = std::hypot(sigma0_[0], sigma1_[0]), sy = std::hypot(sigma0_[1], sigma1_[1]);
    const float texel = std::max(float(width_) / float(low_->width()), float(height_) / float(low_->height()));
    return 3.0f * std::max(sx, sy) + 2.0f * texel;
}

namespace {

// The areas a heal of the disc of radius r around (x, y) from (sx, sy) reads: around the
// spot (what it may change) and around the source.
struct HealAreas {
    float outer, inner, edge;
    int box, oi, oj, cx, cy, half;
    Rect dest, source;
};

HealAreas healAreas(float x, float y, float r, float sx, float sy, float reach, int width, int height)
{
    HealAreas a;
    // The fade is never narrower than two pixels, so a small heal has no hard rim.
    a.outer = BandHeal::kOuter * r;
    a.inner = std::min(BandHeal::kInner * r, a.outer - 2.0f);
    a.edge = kEdgeRadius * r;
    a.box = std::max(1, int(r / 6));
    a.oi = int(std::lround(sx - x));
    a.oj = int(std::lround(sy - y));
    a.cx = int(std::floor(x));
    a.cy = int(std::floor(y));
    a.half = int(std::ceil(std::max(a.outer + reach, a.edge + float(a.box) + 1))) + 1;
    const int sourceHalf = int(std::ceil(a.edge + float(a.box))) + 2;
    a.dest = clampedRect(a.cx - a.half, a.cy - a.half, a.cx + a.half + 1, a.cy + a.half + 1, width, height);
    a.source = clampedRect(a.cx + a.oi - sourceHalf, a.cy + a.oj - sourceHalf, a.cx + a.oi + sourceHalf + 1,
                           a.cy + a.oj + sourceHalf + 1, width, height);
    return a;
}

} // namespace

float BandHeal::changedRadius(float x, float y, float r, float sx, float sy) const
{
    const HealAreas a = healAreas(x, y, r, sx, sy, reach(), width_, height_);
    return a.dest.empty() || a.source.empty() ? 0.0f : float(a.half);
}

float BandHeal::heal(float x, float y, float r, float sx, float sy, float angle)
{
    const float turnC = std::cos(angle), turnS = std::sin(angle);
    const Grid middleGrid{middle_->width(), middle_->height(), width_, height_};
    const Grid lowGrid{low_->width(), low_->height(), width_, height_};
    const HealAreas areas = healAreas(x, y, r, sx, sy, reach(), width_, height_);
    const float outer = areas.outer, inner = areas.inner, edge = areas.edge;
    const int box = areas.box, oi = areas.oi, oj = areas.oj, cx = areas.cx, cy = areas.cy, half = areas.half;
    const Rect& dest = areas.dest;
    const Rect& source = areas.source;
    if (dest.empty() || source.empty()) return 0.0f;

    // The picture the bands add up to, around the spot and around the source.
    auto bandSum = [&](const Rect& rect) {
        const Plane low = readBand(low_, lowGrid.cover(rect), false);
        const Plane middle = readBand(middle_, middleGrid.cover(rect), true);
        const Plane fine = readBand(fine_, rect, true);
        Plane sum(rect);
        for (int j = rect.y0; j < rect.y1; ++j)
            for (int i = rect.x0; i < rect.x1; ++i) {
                float* s = sum.at(i, j);
                lowAndMiddle(low, lowGrid, middle, middleGrid, i, j, s);
                const float* f = fine.at(i, j);
                for (int k = 0; k < 3; ++k) s[k] += f[k];
            }
        return sum;
    };
    const Plane here = bandSum(dest), there = bandSum(source);
    auto boxMean = [&](const Plane& p, float px, float py, float out[3]) {
        const int bx = int(std::floor(px)), by = int(std::floor(py));
        out[0] = out[1] = out[2] = 0;
        for (int v = -box; v <= box; ++v)
            for (int u = -box; u <= box; ++u) {
                const float* s = p.clampedAt(bx + u, by + v);
                for (int k = 0; k < 3; ++k) out[k] += s[k];
            }
        const float n = float((2 * box + 1) * (2 * box + 1));
        for (int k = 0; k < 3; ++k) out[k] /= n;
    };

    // What the source's light lacks just outside the disc.
    std::vector<float> edgeX(kEdgeSamples), edgeY(kEdgeSamples), edgeDiff(size_t(3 * kEdgeSamples));
    std::vector<float> edgeCopy(size_t(3 * kEdgeSamples));
    for (int k = 0; k < kEdgeSamples; ++k) {
        const float a = 6.2831853f * float(k) / float(kEdgeSamples);
        edgeX[size_t(k)] = edge * std::cos(a);
        edgeY[size_t(k)] = edge * std::sin(a);
        float spot[3], copy[3];
        boxMean(here, x + edgeX[size_t(k)], y + edgeY[size_t(k)], spot);
        // Turned about the centre of the spot's pixel, as the search turned it.
        const float qx = x + edgeX[size_t(k)] - 0.5f - float(cx), qy = y + edgeY[size_t(k)] - 0.5f - float(cy);
        const float tx = turnC * qx - turnS * qy, ty = turnS * qx + turnC * qy;
        boxMean(there, float(cx + oi) + tx + 0.5f, float(cy + oj) + ty + 0.5f, copy);
        for (int c = 0; c < 3; ++c) {
            edgeDiff[size_t(3 * k + c)] = spot[c] - copy[c];
            edgeCopy[size_t(3 * k + c)] = copy[c];
        }
    }
    // The copy's edge steepened to the spot's (see EdgeStep).
    std::vector<float> rimLuma(kEdgeSamples);
    for (int k = 0; k < kEdgeSamples; ++k) {
        float spot[3];
        for (int c = 0; c < 3; ++c) spot[c] = edgeDiff[size_t(3 * k + c)] + edgeCopy[size_t(3 * k + c)];
        rimLuma[size_t(k)] = 0.299f * spot[0] + 0.587f * spot[1] + 0.114f * spot[2];
    }
    const EdgeStep edgeStep(
        rimLuma, edge, r, [&](float u, float v, float out[3]) { boxMean(here, x + u, y + v, out); },
        [&](float u, float v, float out[3]) {
            const float qx = x + u - 0.5f - float(cx), qy = y + v - 0.5f - float(cy);
            boxMean(there, float(cx + oi) + turnC * qx - turnS * qy + 0.5f, float(cy + oj) + turnS * qx + turnC * qy + 0.5f,
                    out);
        });

    // The light to add is the smooth part of those differences: their mean, their even
    // slope and their saddle around the rim (a harmonic of second order, so it has no bumps
    // of its own inside the disc). A thin line crossing the rim (a fold, a hair) or the grain
    // there is no light: short runs of samples far off the fit are replaced by it and the fit
    // is redone.
    // An edge crossing the rim may be deeper or shallower around the spot than around the
    // source (a shadow deepening under a chin): beyond the smooth light, the copy's own
    // light (its box means, less their mean around the rim) is scaled by a gain fitted with
    // it, held near none unless the rim's light varies much more than skin's does.
    float light[3][2 * kLightOrder + 1], gain[3] = {0, 0, 0}, copyMean[3] = {0, 0, 0};
    auto harmonic = [](float cu, float cv, float out[2 * kLightOrder + 1]) {
        // 1, then Re and Im of (cu + i cv)^n for n = 1 .. kLightOrder.
        out[0] = 1.0f;
        float re = 1.0f, im = 0.0f;
        for (int n = 1; n <= kLightOrder; ++n) {
            const float r2 = re * cu - im * cv, i2 = re * cv + im * cu;
            re = r2;
            im = i2;
            out[2 * n - 1] = re;
            out[2 * n] = im;
        }
    };
    // Squared levels per rim sample that the copy's light must vary by before the gain
    // moves far from none: skin's box means vary by a few levels, an edge's by tens.
    const float kGainHold = 10.0f;
    for (int c = 0; c < 3; ++c) {
        std::vector<float> d(kEdgeSamples), g(kEdgeSamples);
        for (int k = 0; k < kEdgeSamples; ++k) {
            d[size_t(k)] = edgeDiff[size_t(3 * k + c)];
            copyMean[c] += edgeCopy[size_t(3 * k + c)] / float(kEdgeSamples);
        }
        for (int k = 0; k < kEdgeSamples; ++k) g[size_t(k)] = edgeCopy[size_t(3 * k + c)] - copyMean[c];
        // What the edge's step already gives the copy at the rim.
        for (int k = 0; k < kEdgeSamples; ++k) {
            float lack[3];
            edgeStep.at(edgeX[size_t(k)], edgeY[size_t(k)], lack);
            d[size_t(k)] -= lack[c];
        }
        float* a = light[c];
        // The harmonic projection of samples around the rim, and what it leaves.
        auto project = [&](const std::vector<float>& values, float out[2 * kLightOrder + 1]) {
            std::fill(out, out + 2 * kLightOrder + 1, 0.0f);
            for (int k = 0; k < kEdgeSamples; ++k) {
                float basis[2 * kLightOrder + 1];
                const float angle = 6.2831853f * float(k) / float(kEdgeSamples);
                harmonic(std::cos(angle), std::sin(angle), basis);
                for (int b = 0; b <= 2 * kLightOrder; ++b)
                    out[b] += (b == 0 ? 1.0f : 2.0f) * basis[b] * values[size_t(k)] / float(kEdgeSamples);
            }
        };
        auto harmonicAt = [&](const float coefficients[2 * kLightOrder + 1], int k) {
            float basis[2 * kLightOrder + 1];
            const float angle = 6.2831853f * float(k) / float(kEdgeSamples);
            harmonic(std::cos(angle), std::sin(angle), basis);
            float v = 0;
            for (int b = 0; b <= 2 * kLightOrder; ++b) v += coefficients[b] * basis[b];
            return v;
        };
        float ofCopy[2 * kLightOrder + 1];
        project(g, ofCopy);
        auto fit = [&](int k) { return harmonicAt(a, k) + gain[c] * g[size_t(k)]; };
        for (int pass = 0; pass < 3; ++pass) {
            // Least squares of d against the harmonics and g together: the gain from what
            // the harmonics leave of each, then the harmonics of what the gain leaves.
            project(d, a);
            float gd = 0, gg = 0;
            for (int k = 0; k < kEdgeSamples; ++k) {
                const float rg = g[size_t(k)] - harmonicAt(ofCopy, k), rd = d[size_t(k)] - harmonicAt(a, k);
                gd += rg * rd;
                gg += rg * rg;
            }
            gain[c] = std::clamp(gd / (gg + kGainHold * float(kEdgeSamples)), -0.5f, 1.0f);
            for (int b = 0; b <= 2 * kLightOrder; ++b) a[b] -= gain[c] * ofCopy[b];
            if (pass == 2) break;
            std::vector<float> misses(kEdgeSamples);
            for (int k = 0; k < kEdgeSamples; ++k) misses[size_t(k)] = std::fabs(d[size_t(k)] - fit(k));
            std::vector<float> sorted = misses;
            std::nth_element(sorted.begin(), sorted.begin() + kEdgeSamples / 2, sorted.end());
            const float limit = std::max(3.0f * 1.4826f * sorted[size_t(kEdgeSamples / 2)], 2.0f);
            // Only short runs: a long one is light changing across part of the rim (an edge
            // the source meets a little off), which the fit must follow.
            for (int k = 0; k < kEdgeSamples; ++k) {
                if (misses[size_t(k)] <= limit || misses[size_t((k + kEdgeSamples - 1) % kEdgeSamples)] > limit) continue;
                int run = 0;
                while (run < kEdgeSamples && misses[size_t((k + run) % kEdgeSamples)] > limit) ++run;
                if (run > kEdgeSamples / 8) continue;
                for (int i = 0; i < run; ++i) d[size_t((k + i) % kEdgeSamples)] = fit((k + i) % kEdgeSamples);
            }
        }
    }

    // The copy's light where the gain applies: its box means, as measured on the rim.
    Plane copyLight(source);
    if (gain[0] != 0.0f || gain[1] != 0.0f || gain[2] != 0.0f) {
        const int w = source.w(), h = source.h();
        std::vector<double> sums(size_t(w + 1) * size_t(h + 1) * 3, 0.0);
        auto sumAt = [&](int i, int j, int c) -> double& { return sums[(size_t(j) * size_t(w + 1) + size_t(i)) * 3 + size_t(c)]; };
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                for (int c = 0; c < 3; ++c)
                    sumAt(i + 1, j + 1, c) = there.at(source.x0 + i, source.y0 + j)[c] + sumAt(i, j + 1, c) +
                                             sumAt(i + 1, j, c) - sumAt(i, j, c);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int i0 = std::max(i - box, 0), i1 = std::min(i + box + 1, w);
                const int j0 = std::max(j - box, 0), j1 = std::min(j + box + 1, h);
                float* o = copyLight.at(source.x0 + i, source.y0 + j);
                for (int c = 0; c < 3; ++c)
                    o[c] = float((sumAt(i1, j1, c) - sumAt(i0, j1, c) - sumAt(i1, j0, c) + sumAt(i0, j0, c)) /
                                 double((i1 - i0) * (j1 - j0)));
            }
    }

    // The change of the picture: the source with its light bent to the spot's surroundings,
    // faded in over the disc's rim.
    Plane change(dest);
    for (int j = dest.y0; j < dest.y1; ++j)
        for (int i = dest.x0; i < dest.x1; ++i) {
            const float u = float(i) + 0.5f - x, v = float(j) + 0.5f - y;
            const float p = std::sqrt(u * u + v * v);
            if (p >= outer) continue;
            const float t = std::clamp((p - inner) / (outer - inner), 0.0f, 1.0f);
            const float weight = 1.0f - t * t * (3.0f - 2.0f * t);
            float basis[2 * kLightOrder + 1];
            harmonic(u / edge, v / edge, basis);
            // The source's pixel under this one, turned about the source's centre.
            // (turned about the centre of the spot's pixel, as the search turned it)
            const float qx = float(i - cx), qy = float(j - cy);
            const int si = cx + oi + int(std::lround(turnC * qx - turnS * qy));
            const int sj = cy + oj + int(std::lround(turnS * qx + turnC * qy));
            const float* s = there.clampedAt(si, sj);
            const float* l = copyLight.clampedAt(si, sj);
            const float* d = here.at(i, j);
            float* o = change.at(i, j);
            float lack[3];
            edgeStep.at(u, v, lack);
            for (int c = 0; c < 3; ++c) {
                float field = lack[c] + (gain[c] == 0.0f ? 0.0f : gain[c] * (l[c] - copyMean[c]));
                for (int b = 0; b <= 2 * kLightOrder; ++b) field += light[c][b] * basis[b];
                o[c] = weight * (s[c] + field - d[c]);
            }
        }

    // Level 0 of the change on the middle band's grid: the change averaged over each texel,
    // then blurred as level 0 blurs.
    Plane level0(middleGrid.cover(dest));
    {
        std::vector<int> count(level0.v.size() / 3, 0);
        for (int j = dest.y0; j < dest.y1; ++j)
            for (int i = dest.x0; i < dest.x1; ++i) {
                const int a = std::clamp(int(std::floor(middleGrid.tx(i) + 0.5f)), level0.rect.x0, level0.rect.x1 - 1);
                const int b = std::clamp(int(std::floor(middleGrid.ty(j) + 0.5f)), level0.rect.y0, level0.rect.y1 - 1);
                float* o = level0.at(a, b);
                const float* d = change.at(i, j);
                for (int c = 0; c < 3; ++c) o[c] += d[c];
                ++count[size_t(b - level0.rect.y0) * size_t(level0.rect.w()) + size_t(a - level0.rect.x0)];
            }
        for (size_t n = 0; n < count.size(); ++n)
            if (count[n] > 0)
                for (int c = 0; c < 3; ++c) level0.v[3 * n + size_t(c)] /= float(count[n]);
        gaussian(level0, sigma0_[0] * float(middleGrid.nw) / float(width_),
                 sigma0_[1] * float(middleGrid.nh) / float(height_));
    }
    // Level 1 (the low band) from level 0, as level 1 blurs it.
    Plane lowChange(lowGrid.cover(dest));
    for (int b = lowChange.rect.y0; b < lowChange.rect.y1; ++b)
        for (int a = lowChange.rect.x0; a < lowChange.rect.x1; ++a) {
            const float u = (float(a) + 0.5f) * float(middleGrid.nw) / float(lowGrid.nw) - 0.5f;
            const float v = (float(b) + 0.5f) * float(middleGrid.nh) / float(lowGrid.nh) - 0.5f;
            bilinear(level0, u, v, lowChange.at(a, b));
        }
    gaussian(lowChange, sigma1_[0] * float(lowGrid.nw) / float(width_), sigma1_[1] * float(lowGrid.nh) / float(height_));

    // The low band takes its part; the middle detail takes level 0 less the low band as the
    // middle band reads it; the fine detail takes the rest, so the bands add up to the heal.
    Plane lowApplied, middleApplied;
    addToBand(low_, lowChange, false, lowApplied);
    Plane middleChange(level0.rect);
    for (int b = level0.rect.y0; b < level0.rect.y1; ++b)
        for (int a = level0.rect.x0; a < level0.rect.x1; ++a) {
            float l[3];
            bilinear(lowApplied, (float(a) + 0.5f) * float(lowGrid.nw) / float(middleGrid.nw) - 0.5f,
                     (float(b) + 0.5f) * float(lowGrid.nh) / float(middleGrid.nh) - 0.5f, l);
            const float* m = level0.at(a, b);
            float* o = middleChange.at(a, b);
            for (int c = 0; c < 3; ++c) o[c] = m[c] - l[c];
        }
    addToBand(middle_, middleChange, true, middleApplied);
    Plane fineChange(dest);
    for (int j = dest.y0; j < dest.y1; ++j)
        for (int i = dest.x0; i < dest.x1; ++i) {
            float coarse[3];
            lowAndMiddle(lowApplied, lowGrid, middleApplied, middleGrid, i, j, coarse);
            const float* d = change.at(i, j);
            float* o = fineChange.at(i, j);
            for (int c = 0; c < 3; ++c) o[c] = d[c] - coarse[c];
        }
    Plane fineApplied;
    addToBand(fine_, fineChange, true, fineApplied);
    return float(half);
}
