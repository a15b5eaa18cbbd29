// The hue/saturation canvas (lip colour, eye shadow, skin tone) laid over the recombined
// photo at full resolution. Needs the samplers hueSatCanvas, ld (the low band after the
// colour stage), hd2, hd2_mask and hd1, the uniform canvasSize (the canvas's size in texels),
// kLuma and detailAt(band, uv) declared before it.

// The photo at a canvas texel's centre.
vec3 referenceAt(vec2 uv)
{
    return texture2D(ld, uv).rgb + detailAt(hd2, uv) * (1.0 - texture2D(hd2_mask, uv).r) + detailAt(hd1, uv);
}

const vec3 kNeutral = vec3(128.0 / 255.0);

// Red against yellow, for the pixel's light: a lip's darker corners and its shine keep the
// lip's value, the skin around stays well below it.
float redness(vec3 c)
{
    return ((c.r - c.g) - 0.25 * (c.r + c.g) + 0.5 * c.b) / max(dot(c, kLuma), 0.1);
}
// Linear luminance; below kDarkInside (L* 30) a pixel is the inside of a mouth, never painted.
float linearLight(vec3 c) { return dot(pow(max(c, 0.0), vec3(2.2)), kLuma); }
const float kDarkInside = 0.062;
// The painted texels are told by their redness only when it is above the unpainted ones' by
// this much (the lips stand above the skin around them by about 0.13).
const float kRedderBy = 0.01;
const float kRedShare = 0.25;

// A colour as lips and skin are told apart: redness and yellowness against green, with light
// counted less (shine and creases change a lip's light far more than its colour).
vec3 separation(vec3 c)
{
    return vec3(c.r - c.g, 0.5 * (c.r + c.g) - c.b, 0.4 * dot(c, kLuma));
}

// How much of the hue/saturation canvas lands on the pixel at uv, and the colour it lays. The
// canvas is a quarter of the photo: a texel holds 4 x 4 pixels, and a texel at a lip line is
// painted as far as its pixels are lip (the most strongly painted texels are the purest).
// The pixel takes the colour where its own colour is nearer the painted texels right around
// it (the 4 x 4 texels about its place) than every unpainted one among them: the colour
// follows the photo's edges (a lip line) instead of the canvas's texels, and the skin, teeth
// or shadow beside a lip stays as it is. The colour is that of the most strongly painted
// texels, taken back from the neutral grey a partly painted texel mixes it with. Where the
// painted texels are redder for their light than the unpainted ones less red than them (lips
// against skin and teeth), a pixel redder than half-way between takes the colour too: the
// lips' darker corners and their shine, which come near the shadow's and the skin's colours.
// A pixel whose own texel is unpainted (none of its pixels were meant) stays as it is.
float canvasCoverage(vec3 photo, vec2 uv, float soft, out vec3 paint)
{
    vec2 cell = floor(uv * canvasSize - 0.5);
    vec4 here = texture2D(hueSatCanvas, uv);
    paint = clamp(kNeutral + (here.rgb - kNeutral) / max(here.a, 0.05), 0.0, 1.0);
    vec3 refs[16];
    float alphas[16], reds[16];
    vec3 painted = vec3(0.0), paintSum = vec3(0.0);
    float weight = 0.0, cap = 0.0, paintedRed = 0.0;
    for (int k = 0; k < 16; ++k) {
        vec2 slot = vec2(mod(float(k), 4.0), floor(float(k) / 4.0));
        vec2 at = (cell + slot - 0.5) / canvasSize;
        vec4 texel = texture2D(hueSatCanvas, at);
        float a = texel.a;
        vec3 ref = referenceAt(at);
        refs[k] = separation(ref);
        reds[k] = redness(ref);
        alphas[k] = a;
        float w = a * a * a * a;
        painted += w * refs[k];
        paintedRed += w * reds[k];
        // A texel painted partly holds its colour that far from the neutral grey.
        paintSum += w * (kNeutral + (texel.rgb - kNeutral) / max(a, 0.05));
        weight += w;
        // The four texels the pixel lies between say how strongly it can be painted.
        if (slot.x > 0.5 && slot.x < 2.5 && slot.y > 0.5 && slot.y < 2.5) cap = max(cap, a);
    }
    // A pixel whose own texel is unpainted (none of its pixels were meant) stays as it is,
    // whatever the filtered canvas spreads onto it from the texels beside.
    float own = texture2D(hueSatCanvas, (floor(uv * canvasSize) + 0.5) / canvasSize).a;
    float meant = step(0.5 / 255.0, own);
    if (weight < 1e-4) return soft * meant;
    painted /= weight;
    paintedRed /= weight;
    paint = clamp(paintSum / weight, 0.0, 1.0);
    vec3 here3 = separation(photo);
    float nearestOut = 1e9, contrast = 1e9, outRed = -1e9;
    for (int k = 0; k < 16; ++k) {
        if (alphas[k] < 0.05) {
            if (reds[k] < paintedRed) outRed = max(outRed, reds[k]);
            nearestOut = min(nearestOut, length(here3 - refs[k]));
            contrast = min(contrast, length(painted - refs[k]));
        }
    }
    // All painted around, or painted and unpainted texels alike (lips barely redder than the
    // skin around them): the canvas as it is, within the painted texels.
    if (nearestOut > 1e8 || contrast < 0.02) return soft * meant;
    float nearestIn = length(here3 - painted);
    float t = nearestOut / max(nearestOut + nearestIn, 1e-6);
    // At an edge a texel holds the share of its pixels the stroke was meant for: a quarter
    // of them lets those pixels take the colour fully.
    float byColour = smoothstep(0.4, 0.6, t);
    // Redder than half-way from the reddest unpainted texel less red than the painted ones
    // (the shadow and inside of a mouth can be redder for their light than lips) to the
    // painted ones: lip, unless the pixel is the dark inside of the mouth.
    // Only in a texel of which a good share was meant (not one that a stroke's edge or a
    // wrinkle running into the lips barely reached).
    float span = paintedRed - outRed;
    if (outRed > -1e8 && span > kRedderBy && own >= kRedShare) {
        float byRed = smoothstep(0.4, 0.6, (redness(photo) - outRed) / span);
        byColour = max(byColour, byRed * step(kDarkInside, linearLight(photo)));
    }
    return min(1.0, 4.0 * cap) * byColour * meant;
}

// The pixel's colour with the canvas laid over: the canvas colour's hue and saturation with
// the pixel's luminosity, as far as canvasCoverage says.
vec3 withCanvasColour(vec3 colour, vec2 uv)
{
    float soft = texture2D(hueSatCanvas, uv).a;
    if (soft <= 0.0) return colour;
    vec3 paint;
    float cover = canvasCoverage(colour, uv, soft, paint);
    float l = dot(colour, kLuma);
    vec3 c = paint + (l - dot(paint, kLuma));
    float lo = min(min(c.r, c.g), c.b), hi = max(max(c.r, c.g), c.b);
    if (lo < 0.0) c = l + (c - l) * l / max(l - lo, 0.0001);
    if (hi > 1.0) c = l + (c - l) * (1.0 - l) / max(hi - l, 0.0001);
    return mix(colour, c, cover);
}
