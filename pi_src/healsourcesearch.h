#pragma once
// Where a spot heal takes its source from, on the CPU. The spot is a disc of radius rho
// around (c, d) of an image of what the person sees; a source is a disc of the same size
// elsewhere. A good source looks like the skin around the spot, so a candidate is judged
// by:
//   - its surroundings: two rings around it (1.3 and 1.8 rho) against the same rings around
//     the spot, less one even change of light across them (the heal bends the source's light
//     to the spot's), so shade and nearby edges continue; the quarter of the samples that
//     differ most is left out, as a thin fold crossing the spot's rings is no shade;
//   - its content against its own surroundings: the mean colour (against its rings'
//     trimmed mean), the grain (the spread of single pixels about their box means, from the
//     middle half of them, by difference and by ratio), and any sample darker or lighter
//     than the skin of the spot's rings gets (a fold, a mole, an edge that the heal would
//     carry in), each against the even fall of light across its own rings. The rings' skin
//     is their middle half, so an edge crossing them does not count as skin.
// Rings, means and structure use small box means (a sixth of rho across), so the skin's
// grain does not drown the light and the edges; the grain itself is judged on single pixels.
// Costs are in squared levels; distance is paid for too, so the search looks near first.
// A source may be turned by a small angle about its centre: a curved edge (a jaw, a cheek's
// outline) runs on through the disc only from a source further along its curve, turned as
// the curve turns there. Every offset of the spot's frame is then read from the source
// turned by that angle. A fine line (a crease a pixel or two wide) weighs little against the
// skin's texture in any of these: where one crosses the spot's rings on opposite sides, the
// source found is moved and turned until its line enters and leaves its rim where the spot's
// does, read on the profile across the line (its median along it, so pores do not count).

#include <cmath>
#include <cstdint>
#include <vector>

class RgbaImage;

class HealSourceSearch {
public:
    // image in B, G, R, A bytes (a render target's CPU order) when bgra, else R, G, B, A.
    HealSourceSearch(const RgbaImage& image, bool bgra, int c, int d, float rho);

    // False when the spot's rings leave the image: no source can be judged then.
    bool valid() const { return valid_; }
    // How unlike the spot's surroundings a source at (e, f), turned by `angle` radians, would
    // look; -1 when its disc or rings leave the image or its disc overlaps the spot. Stops
    // at best.
    float cost(int e, int f, float best, float angle = 0) const;
    // The candidate of least cost within `reach` of the spot, every `step` pixels, turned by
    // none of kTurns (radians) when `turns` is false; false when none fits.
    static constexpr float kTurns[] = {0.0f, -0.17f, 0.17f, -0.35f, 0.35f, -0.52f, 0.52f, -0.7f, 0.7f, -0.87f, 0.87f};
    bool find(int reach, int step, int& sourceX, int& sourceY, float* angle = nullptr, bool turns = false) const;
    // Moves (sourceX, sourceY) to the candidate within `radius` pixels of it (and *angle
    // within a coarse turn of it, when given) whose rim (just outside the disc) differs least
    // from the spot's beyond one even change of light, which the heal takes away: an edge
    // crossing the rim then runs on through the disc.
    void refine(int radius, int& sourceX, int& sourceY, float* angle = nullptr) const;
    // Just outside the healed disc (kEdgeRadius rho), at kEdgeSamples even angles from +x:
    // the spot's box means minus the source's, R, G, B levels each. What the source needs
    // to take on the light around the spot.
    static constexpr int kEdgeSamples = 32;
    // How well a source at (e, f), turned by `angle`, meets the spot's surroundings: its
    // rim's mismatch (as refine judges it) against how much the spot's rim varies, 0 for a
    // perfect fit; above 1 the copy would differ from the surroundings by more than they
    // vary (an eye, a brow, hair around the spot that no skin elsewhere continues).
    float misfit(int e, int f, float angle = 0) const;
    static constexpr float kEdgeRadius = 1.15f;
    std::vector<float> edgeDifferences(int e, int f, float angle = 0) const;

private:
    struct Offset {
        int dx, dy;
    };
    // An offset of the spot's frame as read around a source turned by `angle`.
    struct Turn {
        float c = 1, s = 0;
        explicit Turn(float angle) : c(std::cos(angle)), s(std::sin(angle)) {}
        Offset operator()(float u, float v) const
        {
            return {int(std::lround(c * u - s * v)), int(std::lround(s * u + c * v))};
        }
        Offset operator()(const Offset& o) const { return (*this)(float(o.dx), float(o.dy)); }
    };
    struct Sample {
        float r, g, b, luma;
    };
    // A plane fitted to one channel (luma unless told) of the rings' samples, in ring_
    // order, around a point.
    struct Plane {
        float level = 0, slopeX = 0, slopeY = 0;
        float at(const Offset& o) const { return level + slopeX * float(o.dx) + slopeY * float(o.dy); }
    };
    Plane planeOf(const std::vector<Sample>& ring, float Sample::*channel = &Sample::luma) const;
    // The box mean around (x, y), and one pixel.
    Sample sampleAt(int x, int y) const;
    Sample pixelAt(int x, int y) const;
    // The per-channel trimmed mean of the rings around (x, y).
    void ringMean(int x, int y, float rgb[3]) const;
    // How unlike the spot's rim the rim around (e, f) is, beyond one even change of light.
    float rimMismatch(int e, int f, float angle) const;
    // Where a line running along (ux, uy) lies across it from (x, y): the middle of its
    // darkness (sign -1) or lightness (+1) in the median profile across it, taken along it
    // from `from` to `to` pixels on one side of (x, y) (side -1 or +1) or both (0); NaN when
    // it shows nowhere near.
    float lineOffset(int x, int y, float ux, float uy, float from, float to, int side, int sign) const;
    // Moves a source holding the spot's line so that the line runs through it where it runs
    // through the spot: a line a pixel or two wide weighs little in the rim's mismatch
    // against the texture around it, and would be copied a pixel or two off its course.
    void alignLine(int& sourceX, int& sourceY, float* angle) const;

    const RgbaImage& image_;
    bool bgra_;
    int c_, d_;
    float rho_;
    bool valid_ = false;
    int extent_ = 0;                     // farthest offset of any sample, its box included
    int box_ = 0;                        // half the box side
    std::vector<uint32_t> sums_;         // summed-area table, 3 channels, (w + 1) x (h + 1)
    std::vector<Offset> ring_, disc_;
    std::vector<Sample> spotRing_;
    float ringGrain_ = 0, ringLow_ = 0, ringHigh_ = 0, ringSpan_ = 0;
    float spotMean_[3] = {0, 0, 0};   // trimmed mean colour of the spot's rings
    bool lined_ = false;     // a line (a fold, a crease) crosses the spot's rings
    float lineAngle_ = 0;    // its direction, when it crosses them on opposite sides
    int lineSign_ = 0;       // -1 darker, +1 lighter; 0 when its direction is not known
    bool crossed_ = false;   // a line or an edge crosses them
};
