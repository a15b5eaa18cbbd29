// The face-edit composite: the low band after the colour stage, plus the middle detail
// attenuated by its mask, plus the fine detail scaled by the clarity mask, plus the tiled
// glitter texture where the glitter mask is set. Where the redness mask is painted, both
// detail bands keep their light but lose their colour: the colour stage mends the low band,
// and a small blotch holds part of its colour in the details.
//
// Teeth whitening and the hue/saturation canvas (lip colour, eye shadow, skin tone) work on
// the recombined photo here, at full resolution: in the blurred low band a tooth is mixed
// with the lips beside it and a lip with the skin around it. That finishing, and clarity,
// are compiled only with FINISHING defined (skintoolcombiner_finishing.glsl): a software
// renderer runs every branch of a shader, so a photo without them is not slowed by them.
// The finishing program leaves the sparkles out and skintoolsparkle.glsl adds them after it
// by additive blending, so neither program reads more than the 8 textures every device
// offers a fragment shader.
//
// The middle band is taken away from as fine a detail at any photo size: with the part of
// the fine band its share of the photo gives the middle band (lib/finesplit.glsl).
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
uniform vec2 glitterSize;           // tile repeats across the width and height
#ifdef FINISHING
uniform sampler2D clarityMask;      // 0.5 leaves the fine detail as it is
uniform sampler2D whitenMask;       // how much of the whitening table applies
uniform sampler2D whitenLut;        // 32 x 1024 whitening table
uniform sampler2D hueSatCanvas;     // colour laid over by its alpha (hue and saturation)
uniform vec2 canvasSize;            // the canvas's size in texels
#else
#include "lib/sparkle.glsl"
#endif

varying highp vec2 texCoord;

#include "lib/lut.glsl"

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

// A detail band's value at uv.
vec3 detailAt(sampler2D band, vec2 uv)
{
    return (texture2D(band, uv).rgb * 255.0 - 128.0) / 127.0;
}

#ifdef FINISHING
#include "lib/clarity.glsl"

#include "lib/canvascolour.glsl"
#endif

#include "lib/lowbandedge.glsl"

#include "lib/finesplit.glsl"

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
    // The middle band reaches as fine a detail at any photo size (their sum is the same, so
    // it matters only where the band is taken away), and smoothing takes the coarsest of it
    // as it takes the low band's (lib/finesplit.glsl).
    if (removed > 0.0) {
        vec3 beyond = fineBeyondSplit(hd2, hd1, texCoord);
        mid += beyond;
        high -= beyond;
        high -= smoothingOfLowBand(removed) * middleBeyondSplit(ld, hd2, texCoord);
    }
    // Squared: where a stroke only grazed, the details keep most of their colour.
    float plain = lowBand.a * lowBand.a;
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    mid = mix(mid, vec3(dot(mid, luma)), plain);
    high = mix(high, vec3(dot(high, luma)), plain);
    vec3 colour = clamp(low + mid * middle + high, 0.0, 1.0);
#ifdef FINISHING
    // The canvases are a quarter of the photo: a photo pixel is a quarter of their texel.
    float clarity = (texture2D(clarityMask, texCoord).r * 255.0 - 128.0) / 127.0;
    if (clarity != 0.0) colour = withClarity(colour, clarity, hd1, texCoord, 0.25 / canvasSize);

    float whiten = texture2D(whitenMask, texCoord).r;
    if (whiten > 0.0) colour = mix(colour, lookUp(whitenLut, colour), whiten);

    colour = withCanvasColour(colour, texCoord);
    // (the sparkles follow, added by skintoolsparkle.glsl)
    gl_FragColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
#else
    gl_FragColor = vec4(clamp(colour + sparkleAt(texCoord), 0.0, 1.0), 1.0);
#endif
}
