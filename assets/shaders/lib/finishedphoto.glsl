// The finished photo: the composite warped by the reshape grid, graded by the look table,
// darkened by the vignette, and faded against the unedited photo. Declares the uniforms it
// reads; the including shader sets the float precision first.

uniform sampler2D text;        // composite (premultiplied)
uniform sampler2D lutTex;      // 32 x 1024 look table
uniform sampler2D tmap;        // reshape grid, 16 bits per axis
uniform sampler2D origText;    // the unedited photo
uniform float tmapStrength;    // 1 shows the edit, 0 the unedited photo
uniform vec2 tmapSize;
uniform vec3 vignetteVec;      // (extent, falloff, strength)
uniform vec2 vignetteOffset;   // centre, 0..1 of the photo
uniform float targetAspect;    // width / height

#include "grid.glsl"

#include "lut.glsl"

#include "vignette.glsl"

// The finished photo at uv (0..1 of the photo), premultiplied.
vec4 finishedPhoto(vec2 uv)
{
    vec4 edit = texture2D(text, uv + gridOffset(uv));
    vec3 colour = edit.a > 0.0 ? edit.rgb / edit.a : vec3(0.0);
    colour = lookUp(lutTex, colour) * vignette(uv);
    vec4 graded = vec4(colour * edit.a, edit.a);
    return mix(texture2D(origText, uv), graded, tmapStrength);
}
