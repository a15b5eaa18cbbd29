#pragma once
// An independent conversion for the colour tests: a tagged photo's R, G, B as sRGB, worked
// out here in doubles from the colour space's published primaries, white point and curve
// (whites adapted with Bradford), with nothing taken from the program's colour code or from
// LittleCMS. Plain C++, header only.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace colour_oracle {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;   // row by row

inline Vec mul(const Mat& m, const Vec& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

inline Mat mul(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

inline Mat inverse(const Mat& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// XYZ (Y = 1) of a chromaticity.
inline Vec xyzOf(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// An RGB colour space as its specification gives it.
struct Space {
    const char* name;
    double rx, ry, gx, gy, bx, by, wx, wy;
    double gamma;   // 0: the sRGB curve
};

inline const Space kSrgb{"srgb", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, 0};
inline const Space kAdobe{"adobe-rgb-1998", 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290, 563.0 / 256};
inline const Space kDisplayP3{"display-p3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290, 0};
inline const Space kProPhoto{"prophoto-rgb", 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585, 1.8};

// Linear RGB to XYZ of the space's own white.
inline Mat rgbToXyz(const Space& s)
{
    const Vec r = xyzOf(s.rx, s.ry), g = xyzOf(s.gx, s.gy), b = xyzOf(s.bx, s.by);
    const Mat m{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const Vec scale = mul(inverse(m), xyzOf(s.wx, s.wy));
    return {m[0] * scale[0], m[1] * scale[1], m[2] * scale[2], m[3] * scale[0], m[4] * scale[1],
            m[5] * scale[2], m[6] * scale[0], m[7] * scale[1], m[8] * scale[2]};
}

// Bradford adaptation between two whites.
inline Mat bradford(const Vec& from, const Vec& to)
{
    const Mat cone{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const Vec a = mul(cone, from), b = mul(cone, to);
    const Mat scale{b[0] / a[0], 0, 0, 0, b[1] / a[1], 0, 0, 0, b[2] / a[2]};
    return mul(inverse(cone), mul(scale, cone));
}

inline double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
inline double srgbEncode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// Linear sRGB of 8-bit sRGB levels.
inline Vec linearOfSrgb(int r, int g, int b) { return {srgbDecode(r / 255.0), srgbDecode(g / 255.0), srgbDecode(b / 255.0)}; }

// CIE L*a*b* (D65) of linear sRGB.
inline Vec labOfLinearSrgb(const Vec& linear)
{
    static const Mat toXyz = rgbToXyz(kSrgb);
    const Vec xyz = mul(toXyz, linear), white = xyzOf(kSrgb.wx, kSrgb.wy);
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// A space's 8-bit R, G, B to sRGB, colorimetrically, clipped to sRGB's gamut.
class Oracle {
public:
    explicit Oracle(const Space& source)
        : toSrgb_(mul(inverse(rgbToXyz(kSrgb)),
                      mul(bradford(xyzOf(source.wx, source.wy), xyzOf(kSrgb.wx, kSrgb.wy)), rgbToXyz(source))))
    {
        for (int v = 0; v < 256; ++v)
            linear_[v] = source.gamma ? std::pow(v / 255.0, source.gamma) : srgbDecode(v / 255.0);
    }
    // Linear sRGB, each channel within 0..1.
    Vec linearSrgb(int r, int g, int b) const
    {
        Vec out = mul(toSrgb_, Vec{linear_[r & 255], linear_[g & 255], linear_[b & 255]});
        for (double& v : out) v = std::clamp(v, 0.0, 1.0);
        return out;
    }
    // Encoded sRGB levels (0..255, not rounded) of R, G, B bytes.
    Vec operator()(const uint8_t* rgb) const
    {
        Vec out = linearSrgb(rgb[0], rgb[1], rgb[2]);
        for (double& v : out) v = 255 * srgbEncode(v);
        return out;
    }

private:
    Mat toSrgb_;
    std::array<double, 256> linear_{};
};

} // namespace colour_oracle
