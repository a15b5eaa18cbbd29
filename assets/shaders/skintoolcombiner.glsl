// The face-edit composite: the low band after the colour stage, plus the middle detail
// attenuated by its mask, plus the fine detail scaled by the clarity mask, plus the tiled
// glitter texture where the glitter mask is set. Where the redness mask is painted, both
// detail bands keep their light but lose their colour: the colour stage mends the low band,
// and a small blotch holds part of its colour in the details.
//
// Teeth whitening and the hue/saturation canvas (lip colour, eye shadow, skin tone) work on
// the recombined photo here, at full resolution: in the blurred low band a tooth is mixed
// with the lips beside it and a lip with the skin around it.
//
// Detail bands store d = (byte - 128) / 127 per colour channel (byte 128 is no detail);
// masks store a value v as the byte round(v x 255), and the clarity mask is neutral at
// byte 128: its signed amount is (byte - 128) / 127.
precision highp float;

uniform sampler2D hd1;              // fine detail, photo size
uniform sampler2D hd2;              // middle detail, half size
uniform sampler2D hd2_mask;         // 1 removes the middle detail
uniform sampler2D ld;               // the low band after the colour stage; its alpha is
                                    // where a redness stroke reaches
uniform sampler2D clarityMask;      // 0.5 leaves the fine detail as it is
uniform sampler2D glitterTexture;   // sparkles on black, repeating
uniform sampler2D glitterMask;      // where the sparkles show
uniform vec2 glitterSize;           // tile repeats across the width and height
uniform sampler2D whitenMask;       // how much of the whitening table applies
uniform sampler2D whitenLut;        // 32 x 1024 whitening table
uniform sampler2D hueSatCanvas;     // colour laid over by its alpha (hue and saturation)
uniform vec2 canvasSize;            // the canvas's size in texels

varying highp vec2 texCoord;

#include "lib/lut.glsl"

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

vec3 detailAt(sampler2D band, vec2 uv)
{
    return (texture2D(band, uv).rgb * 255.0 - 128.0) / 127.0;
}

// Clarity's extra fine detail, as light only (the colour of an iris stays), eased into the
// room the pixel has toward black and toward white, the same both ways so that an area's
// mean light stays: it takes at most three quarters of the way to the nearer of the two, so
// dark lashes and pupils are not crushed and highlights are not burnt.
vec3 withClarity(vec3 colour, float extra)
{
    float room = 0.75 * max(min(min(min(colour.r, colour.g), colour.b), 1.0 - max(max(colour.r, colour.g), colour.b)), 0.0);
    if (room <= 0.0) return colour;
    return colour + room * sign(extra) * (1.0 - exp(-abs(extra) / room));
}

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

// How much of the hue/saturation canvas lands on this pixel, and the colour it lays. The
// canvas is a quarter of the photo and its coverage is soft; the pixel takes it as far as its
// own colour belongs with the painted side of 4 x 4 texels around it rather than with
// the unpainted side, so the colour follows the photo's edges (a lip line) instead of the
// canvas's texels. The two sides are first taken from how strongly each texel is painted,
// then once more from which side each texel's own colour is nearer (a texel painted because
// the brush's colour match saw a blur of lip and skin is not counted as lip). The colour is
// that of the most strongly painted texels (beside them the canvas fades to neutral grey).
float canvasCoverage(vec3 photo, float soft, out vec3 paint)
{
    vec2 cell = floor(texCoord * canvasSize - 0.5) + 0.5;
    vec3 refs[16];
    float alphas[16];
    vec3 inside = vec3(0.0), outside = vec3(0.0);
    float inWeight = 0.0, outWeight = 0.0;
    paint = vec3(0.0);
    for (int k = 0; k < 16; ++k) {
        // Every other texel, from 3 before the pixel's to 3 after: the sides are seen a few
        // texels out, beyond where a brush's colour match spilled over an edge.
        vec2 slot = vec2(mod(float(k), 4.0), floor(float(k) / 4.0));
        vec2 uv = (cell + slot * 2.0 - 3.0 + step(vec2(1.5), slot)) / canvasSize;
        vec4 texel = texture2D(hueSatCanvas, uv);
        float a = texel.a;
        refs[k] = separation(referenceAt(uv));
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

#include "lib/lowbandedge.glsl"

void main()
{
    vec4 lowBand = texture2D(ld, texCoord);
    vec3 low = lowBand.rgb;
    vec3 mid = detailAt(hd2, texCoord), high = detailAt(hd1, texCoord);
    float removed = texture2D(hd2_mask, texCoord).r;
    if (removed > 0.0) {
        vec2 reach = edgeReach(0.012, glitterSize.y / 8.0);
        removed *= 1.0 - besideEdge(ld, texCoord, reach, 0.2, 0.5) * (1.0 - evenlyPainted(hd2_mask, texCoord, reach, removed));
    }
    float middle = 1.0 - removed;
    float clarity = (texture2D(clarityMask, texCoord).r * 255.0 - 128.0) / 127.0;
    vec3 sparkle = texture2D(glitterTexture, texCoord * glitterSize).rgb * texture2D(glitterMask, texCoord).r;
    // Squared: where a stroke only grazed, the details keep most of their colour.
    float plain = lowBand.a * lowBand.a;
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    mid = mix(mid, vec3(dot(mid, luma)), plain);
    high = mix(high, vec3(dot(high, luma)), plain);
    vec3 colour = clamp(low + mid * middle + high, 0.0, 1.0);
    if (clarity != 0.0) {
        // Only the finest part of the fine detail: what it holds beyond its own mean two
        // pixels around. A small dark iris beside the white of the eye lies wholly below the
        // band's blur, and raising the whole band would darken all of it.
        vec2 px = 1.0 / (4.0 * canvasSize);
        float around = 0.0;
        for (int k = 0; k < 8; ++k) {
            float a = float(k) * 0.7853982;
            around += dot(detailAt(hd1, texCoord + 2.0 * px * vec2(cos(a), sin(a))), luma);
        }
        colour = withClarity(colour, max(clarity, -1.0) * (dot(high, luma) - around / 8.0));
    }

    float whiten = texture2D(whitenMask, texCoord).r;
    if (whiten > 0.0) colour = mix(colour, lookUp(whitenLut, colour), whiten);

    vec4 hue = texture2D(hueSatCanvas, texCoord);
    if (hue.a > 0.0) {
        vec3 paint;
        float cover = canvasCoverage(colour, hue.a, paint);
        float l = dot(colour, kLuma);
        vec3 c = paint + (l - dot(paint, kLuma));
        float lo = min(min(c.r, c.g), c.b), hi = max(max(c.r, c.g), c.b);
        if (lo < 0.0) c = l + (c - l) * l / max(l - lo, 0.0001);
        if (hi > 1.0) c = l + (c - l) * (1.0 - l) / max(hi - l, 0.0001);
        colour = mix(colour, c, cover);
    }

    gl_FragColor = vec4(clamp(colour + sparkle, 0.0, 1.0), 1.0);
}
