// The hue/saturation canvas (lip colour, eye shadow, skin tone) laid over the recombined
// photo at full resolution. Needs the samplers hueSatCanvas, ld (the low band after the
// colour stage), hd2, hd2_mask and hd1, the uniform canvasSize (the canvas's size in texels),
// kLuma and detailAt(band, uv) declared before it.

// The photo at a canvas texel's centre.
vec3 referenceAt(vec2 uv)
{
    return texture2D(ld, uv).rgb + detailAt(hd2, uv) * (1.0 - texture2D(hd2_mask, uv).r) + detailAt(hd1, uv);
}

// A colour where lips and skin differ most: redness and yellowness against green, with light
// counted less (creases and shine on a lip do not make it skin).
vec3 separation(vec3 c)
{
    return vec3(c.r - c.g, 0.5 * (c.r + c.g) - c.b, 0.3 * dot(c, kLuma));
}

// How much of the hue/saturation canvas lands on the pixel at uv, and the colour it lays. The
// canvas is a quarter of the photo and its coverage is soft; the pixel takes it as far as its
// own colour belongs with the painted side of 4 x 4 texels around it rather than with
// the unpainted side, so the colour follows the photo's edges (a lip line) instead of the
// canvas's texels. The two sides are first taken from how strongly each texel is painted,
// then once more from which side each texel's own colour is nearer (a texel painted because
// the brush's colour match saw a blur of lip and skin is not counted as lip). The colour is
// that of the most strongly painted texels (beside them the canvas fades to neutral grey).
float canvasCoverage(vec3 photo, vec2 uv, float soft, out vec3 paint)
{
    vec2 cell = floor(uv * canvasSize - 0.5) + 0.5;
    paint = texture2D(hueSatCanvas, uv).rgb;
    // Deep inside a painted area (the window's corners painted fully) there is no edge to
    // follow: most of a large stroke costs five reads, not eighty.
    vec4 corners = vec4(texture2D(hueSatCanvas, (cell - 3.0) / canvasSize).a,
                        texture2D(hueSatCanvas, (cell + vec2(4.0, -3.0)) / canvasSize).a,
                        texture2D(hueSatCanvas, (cell + vec2(-3.0, 4.0)) / canvasSize).a,
                        texture2D(hueSatCanvas, (cell + 4.0) / canvasSize).a);
    if (min(min(corners.x, corners.y), min(corners.z, corners.w)) > 0.98 && soft > 0.98) return soft;
    vec3 refs[16];
    float alphas[16];
    vec3 inside = vec3(0.0), outside = vec3(0.0);
    float inWeight = 0.0, outWeight = 0.0;
    paint = vec3(0.0);
    for (int k = 0; k < 16; ++k) {
        // Every other texel, from 3 before the pixel's to 3 after: the sides are seen a few
        // texels out, beyond where a brush's colour match spilled over an edge.
        vec2 slot = vec2(mod(float(k), 4.0), floor(float(k) / 4.0));
        vec2 at = (cell + slot * 2.0 - 3.0 + step(vec2(1.5), slot)) / canvasSize;
        vec4 texel = texture2D(hueSatCanvas, at);
        float a = texel.a;
        refs[k] = separation(referenceAt(at));
        alphas[k] = a;
        float wi = a * a * a * a, wo = (1.0 - a) * (1.0 - a) * (1.0 - a) * (1.0 - a);
        inside += wi * refs[k];
        outside += wo * refs[k];
        paint += wi * texel.rgb;
        inWeight += wi;
        outWeight += wo;
    }
    paint /= max(inWeight, 1e-6);
    // All painted or all unpainted around: the canvas as it is.
    if (inWeight < 0.05 || outWeight < 0.05) return soft;
    inside /= inWeight;
    outside /= outWeight;
    // Once more, each texel on the side its colour is nearer.
    vec3 inside2 = vec3(0.0), outside2 = vec3(0.0);
    float in2 = 0.0, out2 = 0.0;
    for (int k = 0; k < 16; ++k) {
        bool paintedSide = length(refs[k] - inside) < length(refs[k] - outside);
        float a = alphas[k];
        float wi = paintedSide ? a * a * a * a : 0.0, wo = paintedSide ? 0.0 : 1.0 - a * a;
        inside2 += wi * refs[k];
        outside2 += wo * refs[k];
        in2 += wi;
        out2 += wo;
    }
    if (in2 > 0.05) inside = inside2 / in2;
    if (out2 > 0.05) outside = outside2 / out2;
    vec3 across = inside - outside;
    float contrast = dot(across, across);
    // Painted and unpainted texels alike: nothing to tell apart.
    if (contrast < 0.0004) return soft;
    float t = dot(separation(photo) - outside, across) / contrast;
    // Never more than the canvas holds here: the colour stays where the brush went.
    return soft * smoothstep(0.5, 0.85, t);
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
