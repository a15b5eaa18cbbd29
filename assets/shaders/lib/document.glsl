// The exported document as a reader composes it, for the layers that take it to the finished
// photo: "Local Color Adjustments" (soft light over "Lighten and Darken"), then "Additive" and
// "Vignette" for what one soft light cannot reach. Below them a reader has: the bright group
// (low band + middle detail under the clean mask + fine detail + residual, exactly, by the
// base layer's construction), then each colour lookup through its mask (their tables side by
// side in lookupTables: redness, teeth, vibrance, decolour), applied as a colour-management
// reader applies the profiles (tetrahedrally). Above them only the glitter, the look and the
// vignette follow, which the finished photo applies alike. So the local colour layer carries
// the colour canvases and what the colour stage does on the low band only where the
// document's lookups work on the whole photo. Soft light of base b reaches from b * b (blend
// 0) through b (0.5) to its lift of b (blend 1). Needs uniform vec2 glitterSize; the
// including shader reads at stageCoord.

uniform sampler2D text;            // the low band (blurred where Smooth painted)
uniform sampler2D hd2;
uniform sampler2D hd2Mask;
uniform sampler2D fineBand;
uniform sampler2D clarityMask;
uniform sampler2D residualText;
uniform sampler2D fixMask;
uniform sampler2D bMask;           // brightness, as "Lighten and Darken" holds it
uniform sampler2D sMask;           // saturation: vibrance above byte 128, decolour below
uniform sampler2D whitenMask;
uniform sampler2D lookupTables;    // four 32 x 1024 tables side by side, red first
uniform sampler2D composite;       // the engine's composite (glitter included)
uniform sampler2D glitterTexture;  // as psd_exportadditive.glsl
uniform sampler2D glitterMask;
uniform vec2 glitterSize;
uniform sampler2D hueSatCanvas;

#include "residual.glsl"

#include "softlight.glsl"

#include "lut.glsl"

#include "finesplit.glsl"

#include "lookuphold.glsl"

vec3 band(sampler2D t, vec2 uv) { return (texture2D(t, uv).rgb * 255.0 - 128.0) / 127.0; }

// A value as the document stores it: one byte.
float stored(float v) { return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }
vec3 stored(vec3 v) { return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }

// What a reader has below "Lighten and Darken" at uv.
vec3 documentBelow(vec2 uv)
{
    float kept = 1.0 - stored(texture2D(hd2Mask, uv).r);
    vec3 fine = band(fineBand, uv) * max(1.0 + (texture2D(clarityMask, uv).r * 255.0 - 128.0) / 127.0, 0.0);
    // (Clean holds the part of the fine band the middle band reaches, lib/finesplit.glsl.)
    if (kept < 1.0)
        fine -= (1.0 - kept) * fineBeyondSplit(hd2, fineBand, uv) +
                smoothingOfLowBand(1.0 - kept) * middleBeyondSplit(text, hd2, uv);
    vec3 b = clamp(texture2D(text, uv).rgb + band(hd2, uv) * kept + fine + residualAt(uv), 0.0, 1.0);
    // Each lookup's mask as its layer holds it (assets/shaders/psd_lookupmask.glsl), each
    // table applied as a reader applies the layer's profile.
    float saturation = texture2D(sMask, uv).r;
    float hold = lookupHold(uv);
    b = mix(b, lookUpTetrahedralIn(lookupTables, 0.0, 4.0, b), stored(clamp(texture2D(fixMask, uv).r, 0.0, 1.0) * hold));
    b = mix(b, lookUpTetrahedralIn(lookupTables, 1.0, 4.0, b), stored(clamp(texture2D(whitenMask, uv).r, 0.0, 1.0) * hold));
    b = mix(b, lookUpTetrahedralIn(lookupTables, 2.0, 4.0, b),
            stored(clamp((saturation - 128.0 / 255.0) * (255.0 / 127.0), 0.0, 1.0) * hold));
    return mix(b, lookUpTetrahedralIn(lookupTables, 3.0, 4.0, b),
               stored(clamp((saturation - 128.0 / 255.0) * (-255.0 / 127.0), 0.0, 1.0) * hold));
}

// The glitter as the engine adds it at uv.
vec3 glitterAt(vec2 uv) { return texture2D(glitterTexture, uv * glitterSize).rgb * texture2D(glitterMask, uv).r; }

// What the local colour layer must reach at uv: the finished photo's colours before the
// look and the vignette, less the glitter the document adds above them.
vec3 documentTarget(vec2 uv) { return clamp(texture2D(composite, uv).rgb + residualAt(uv), 0.0, 1.0) - stored(glitterAt(uv)); }

// The soft-light blend that takes b to t, or as near as one soft light goes.
vec3 softLightToward(vec3 b, vec3 t)
{
    vec3 darkening = 0.5 - 0.5 * (b - t) / max(b * (1.0 - b), 1e-5);
    vec3 lightening = 0.5 + 0.5 * (t - b) / max(softLightLift(b) - b, 1e-5);
    return clamp(mix(lightening, darkening, step(t, b)), 0.0, 1.0);
}

// The "Local Color Adjustments" layer at uv: the soft-light blend that takes what a reader
// has below it (the lookups, then "Lighten and Darken") to the target, or as near as one soft
// light goes; `blended` is what the reader has once it is blended.
vec3 localColorLayer(vec2 uv, out vec3 blended)
{
    vec3 b = softLight(documentBelow(uv), vec3(stored(texture2D(bMask, uv).r)));
    vec3 layer = softLightToward(b, documentTarget(uv));
    blended = softLight(b, stored(layer));
    return layer;
}

// The "Additive" layer at uv (linear dodge over the local colour layer's `blended`): the glitter
// plus what the local colour layer cannot lift (a channel at 0, or beyond soft light's lift),
// left alone within the rounding of the layers below (2 levels).
vec3 additiveLayer(vec2 uv, vec3 blended)
{
    vec3 shortfall = documentTarget(uv) - blended;
    return stored(glitterAt(uv)) + shortfall * step(2.0 / 255.0, shortfall);
}
