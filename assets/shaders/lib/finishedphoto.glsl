// The finished photo: the composite with the residual the bands cannot hold added back,
// warped by the reshape grid (read at uv itself in the variant compiled with UNWARPED, for
// a grid that moves nothing: its offset there is exactly 0), graded by the look table
// (skipped in the variant compiled with PLAIN_LOOK, for a table that maps every colour to
// itself: what it adds there is 0), darkened by the vignette (skipped with NO_VIGNETTE, for a
// strength of 0: its factor is 1), and faded against the unedited photo (skipped with
// EDIT_ONLY, for a strength of 1). Declares the uniforms it reads; the including shader sets
// the float precision first.

uniform sampler2D text;        // composite (premultiplied)
uniform sampler2D lutTex;      // 32 x 1024 look table
uniform sampler2D identityLut;  // the table that maps every colour to itself, sampled alike
uniform sampler2D tmap;        // reshape grid, 16 bits per axis
uniform sampler2D origText;    // the unedited photo
uniform sampler2D residualText; // what the bands cannot hold of the photo: byte 128 + levels
uniform sampler2D fineBand;     // the fine detail band (lib/residual.glsl)
uniform float tmapStrength;    // 1 shows the edit, 0 the unedited photo
uniform vec2 tmapSize;
uniform vec3 vignetteVec;      // (extent, falloff, strength)
uniform vec2 vignetteOffset;   // centre, 0..1 of the photo
uniform float targetAspect;    // width / height

#ifndef UNWARPED
#include "grid.glsl"
#endif

#include "lut.glsl"

#include "vignette.glsl"

#include "residual.glsl"

#ifdef MINIFIED
// A screen that shows the photo below half its size: text and origText are smaller copies,
// each texel of them covering 1/2 to 1 screen pixel, and each pixel averages four linear
// taps spread over its footprint: one texel when they meet one for one (the taps coincide),
// the two texels either side of the pixel's centre when two of them cover it. The copies
// hold the residual already (the residual's inputs are neutral): it is not read again.
uniform vec2 tapOffset;   // (footprint - one texel) / 2, in texture coordinates
vec4 overPixel(sampler2D picture, vec2 uv)
{
    vec2 q = tapOffset;
    return 0.25 * (texture2D(picture, uv - q) + texture2D(picture, uv + q) + texture2D(picture, uv + vec2(q.x, -q.y)) +
                   texture2D(picture, uv + vec2(-q.x, q.y)));
}
#else
vec4 overPixel(sampler2D picture, vec2 uv) { return texture2D(picture, uv); }
#endif

// The finished photo at uv (0..1 of the photo), premultiplied.
vec4 finishedPhoto(vec2 uv)
{
#ifdef UNWARPED
    vec2 warped = uv;
#else
    vec2 warped = uv + gridOffset(uv);
#endif
    vec4 edit = overPixel(text, warped);
#ifdef MINIFIED
    edit.rgb = clamp(edit.rgb, 0.0, edit.a);
#else
    edit.rgb = clamp(edit.rgb + residualAt(warped) * edit.a, 0.0, edit.a);
#endif
    vec3 colour = edit.a > 0.0 ? edit.rgb / edit.a : vec3(0.0);
#ifdef NO_VIGNETTE
    float darkening = 1.0;
#else
    float darkening = vignette(uv);
#endif
#ifdef PLAIN_LOOK
    colour = colour * darkening;
#else
    // What the look changes, so that sampling the table costs untouched colours nothing.
    colour = (colour + lookUp(lutTex, colour) - lookUp(identityLut, colour)) * darkening;
#endif
    vec4 graded = vec4(colour * edit.a, edit.a);
#ifdef EDIT_ONLY
    return graded;
#else
#ifdef MINIFIED
    // The unedited photo's four taps only while it shows.
    if (tmapStrength >= 1.0) return graded;
#endif
    return mix(overPixel(origText, uv), graded, tmapStrength);
#endif
}
