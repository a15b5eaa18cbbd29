// The masks of the four colour-lookup layers in one render, one a channel: redness (R),
// teeth (G), vibrance (B) and decolour (A), each exactly as psd_lookupmask.glsl draws it on
// its own: (mask + offset) x multiplier, held back where the hue/saturation canvas lays its
// colour (lib/lookuphold.glsl), warped by the reshape grid.
precision highp float;

uniform sampler2D fixMask;
uniform sampler2D whitenMask;
uniform sampler2D sMask;         // vibrance and decolour both read the saturation mask
uniform sampler2D hueSatCanvas;
uniform sampler2D tmap;
uniform vec2 tmapSize;
uniform vec4 offsets;
uniform vec4 multipliers;

#include "lib/stagecoord.glsl"

#include "lib/lookuphold.glsl"

void main()
{
    vec2 uv = stageCoord(stagePoint());
    float saturation = texture2D(sMask, uv).r;
    vec4 masks = vec4(texture2D(fixMask, uv).r, texture2D(whitenMask, uv).r, saturation, saturation);
    gl_FragColor = clamp((masks + offsets) * multipliers, 0.0, 1.0) * lookupHold(uv);
}
