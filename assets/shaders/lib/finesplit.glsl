// Where the fine detail ends, as a share of the photo. The split (pi_src/faceeditpipe.cpp)
// leaves in the fine band what its first blur level takes away, a Gaussian of sigma
// kSplitShare of the photo's width; but that level is half the photo's size and its blur is
// never narrower than 1.1 of its texels (2.2 photo pixels, lib/blurstep.glsl), so on a photo
// narrower than about 740 pixels the fine band reaches coarser detail than its share: the
// finer half of a face's lines and wrinkles, which a larger photo holds in the middle band.
// fineBeyondSplit gives that detail, so that whatever takes or keeps the middle band (Clean,
// Smooth, Defocus, the export's Clean layer) treats it alike at any photo size: the middle
// band is middle + fineBeyondSplit, the fine band fine - fineBeyondSplit, their sum the same.
// It is the difference of two blurs of the photo's detail (middle + fine) at uv: the blur of
// the fixed share less the blur the split made. On a photo wide enough it is exactly 0
// (nothing is read).
//
// Needs: uniform vec2 photoSize (the photo's width and height in pixels), set by whoever
// draws; the bands in the detail encoding of assets/shaders/decombine.glsl.

uniform vec2 photoSize;

// The first blur level's sigma as a share of the photo's width (pi_src/glhdblurrer.h: the
// radius 0.0015 x 9 / 19, times its 4.2 steps), and its least sigma in photo pixels.
const float kSplitShare = 0.0015 * 9.0 / 19.0 * 4.2;
const float kSplitLeast = 2.2;
// What the split's resampling adds to its blur's variance (photo pixels squared): the
// half-size level's linear fetch of two pixels and the recombination's linear read of it
// (on a larger photo, a small share of its pixel).
const float kSplitResampling = 0.92;

vec3 splitDetailAt(sampler2D band, vec2 uv) { return (texture2D(band, uv).rgb * 255.0 - 128.0) / 127.0; }

// The weights of one axis's taps at 0, 1.5 and 3.5 pixels (each of the last two reading the
// two pixels either side of it alike by linear filtering) for a Gaussian of sigma s.
vec3 splitTapWeights(float s)
{
    float k = -0.5 / (s * s);
    return vec3(1.0, exp(k) + exp(4.0 * k), exp(9.0 * k) + exp(16.0 * k));
}

vec3 fineBeyondSplit(sampler2D middle, sampler2D fine, vec2 uv)
{
    float share = kSplitShare * photoSize.x;
    if (share >= kSplitLeast) return vec3(0.0);
    vec3 wide = splitTapWeights(sqrt(kSplitLeast * kSplitLeast + kSplitResampling));
    vec3 narrow = splitTapWeights(max(share, 0.5));
    wide /= wide.x + 2.0 * (wide.y + wide.z);
    narrow /= narrow.x + 2.0 * (narrow.y + narrow.z);
    vec2 texel = 1.0 / photoSize;
    vec3 sum = vec3(0.0);
    for (int j = -2; j <= 2; ++j) {
        float oj = float(j) == 0.0 ? 0.0 : sign(float(j)) * (abs(float(j)) * 2.0 - 0.5);
        int aj = j < 0 ? -j : j;
        float nj = aj == 0 ? narrow.x : aj == 1 ? narrow.y : narrow.z;
        float wj = aj == 0 ? wide.x : aj == 1 ? wide.y : wide.z;
        for (int i = -2; i <= 2; ++i) {
            float oi = float(i) == 0.0 ? 0.0 : sign(float(i)) * (abs(float(i)) * 2.0 - 0.5);
            int ai = i < 0 ? -i : i;
            float ni = ai == 0 ? narrow.x : ai == 1 ? narrow.y : narrow.z;
            float wi = ai == 0 ? wide.x : ai == 1 ? wide.y : wide.z;
            vec2 at = uv + vec2(oi, oj) * texel;
            sum += (ni * nj - wi * wj) * (splitDetailAt(middle, at) + splitDetailAt(fine, at));
        }
    }
    return sum;
}

// The low band's end is alike: its blur is a share kSplitCoarseShare of the photo's width,
// but never narrower than 1.1 texels of the low band (three tenths of the photo: 3.7 photo
// pixels), so on a small photo the middle band also holds the coarsest of a face's lines,
// which a larger photo's low band holds. Smoothing blurs the low band: where its mask reaches
// a third, the low band has lost that detail wholly, whereas the middle band loses it only as
// far as the mask. middleBeyondSplit gives that detail: the first level's blur (the low band
// plus the middle band, which hold nothing as fine as the taps are apart) blurred on to the
// low band's share, less the low band as it is; exactly 0 on a photo wide enough. And
// smoothingOfLowBand says how much more of it a mask `removed` takes than the middle band's
// own removal.
const float kSplitCoarseShare = 0.0015 * 9.0 / 19.0 * 2.0 * 4.2;
const float kSplitCoarseLeast = 1.1 / 0.3;

vec3 middleBeyondSplit(sampler2D low, sampler2D middle, vec2 uv)
{
    float fineShare = kSplitShare * photoSize.x, coarseShare = kSplitCoarseShare * photoSize.x;
    if (coarseShare >= kSplitCoarseLeast && fineShare >= kSplitLeast) return vec3(0.0);
    // The low band's share of blur is what the first level made (low + middle) blurred
    // further by s; less the low band as it is (the middle band's sum with it: the first
    // level's blur at uv).
    float fineMade = max(fineShare, kSplitLeast);
    float s2 = max(fineShare * fineShare + coarseShare * coarseShare - fineMade * fineMade - kSplitResampling, 0.25);
    float k = -0.5 / s2;
    vec3 w = vec3(1.0, exp(6.25 * k), exp(25.0 * k));
    w /= w.x + 2.0 * (w.y + w.z);
    vec2 texel = 2.5 / photoSize;
    vec3 sum = vec3(0.0);
    for (int j = -2; j <= 2; ++j) {
        int aj = j < 0 ? -j : j;
        float wj = aj == 0 ? w.x : aj == 1 ? w.y : w.z;
        for (int i = -2; i <= 2; ++i) {
            int ai = i < 0 ? -i : i;
            float wi = ai == 0 ? w.x : ai == 1 ? w.y : w.z;
            vec2 at = uv + vec2(float(i), float(j)) * texel;
            sum += wi * wj * (texture2D(low, at).rgb + splitDetailAt(middle, at));
        }
    }
    return sum - texture2D(low, uv).rgb;
}

float smoothingOfLowBand(float removed) { return min(3.0 * removed, 1.0) - removed; }
