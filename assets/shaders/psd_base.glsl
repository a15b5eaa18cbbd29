// The export's "Base" layer: the low band, plus what the two linear-light detail layers above
// it cannot carry in their 8 bits, plus the residual the bands cannot hold of the photo. The
// detail layers are written as bytes Dc (Clean, under its layer mask) and Dd (Detail), and
// linear light adds 2 x byte / 255 - 1 of each; the base takes the difference between that
// and the exact bands, so that the group recombines to the composite within half a level.
// The middle band reaches as fine a detail at any photo size, as the composite's does
// (lib/finesplit.glsl): where the clean mask is painted, the Clean layer carries that part of
// the fine band, Detail the rest, and the base takes what smoothing takes of the middle band
// as of the low band.
// Warped by the reshape grid.
precision highp float;

uniform sampler2D text;          // the low band (blurred where Smooth painted)
uniform sampler2D tmap;
uniform sampler2D hd2;           // middle detail, byte 128 = none
uniform sampler2D hd2Mask;       // 1 removes the middle detail (the Clean layer's mask)
uniform sampler2D fineBand;      // fine detail, byte 128 = none
uniform sampler2D clarityMask;   // neutral at byte 128
uniform sampler2D residualText;  // byte 128 + levels (lib/residual.glsl)
uniform vec2 tmapSize;

#include "lib/stagecoord.glsl"

#include "lib/residual.glsl"

#include "lib/finesplit.glsl"

vec3 band(sampler2D t, vec2 uv) { return (texture2D(t, uv).rgb * 255.0 - 128.0) / 127.0; }

// The byte a render target stores for v, as linear light reads it back: 2 x byte / 255 - 1.
vec3 linearLightOfByte(vec3 v) { return 2.0 * floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5) / 255.0 - 1.0; }

void main()
{
    vec2 uv = stageCoord(stagePoint());
    vec3 low = texture2D(text, uv).rgb;
    vec3 middle = band(hd2, uv);
    vec3 fine = band(fineBand, uv) * max(1.0 + (texture2D(clarityMask, uv).r * 255.0 - 128.0) / 127.0, 0.0);
    float kept = 1.0 - floor(texture2D(hd2Mask, uv).r * 255.0 + 0.5) / 255.0;
    if (kept < 1.0) {
        vec3 beyond = fineBeyondSplit(hd2, fineBand, uv);
        middle += beyond;
        fine -= beyond;
        low -= smoothingOfLowBand(1.0 - kept) * middleBeyondSplit(text, hd2, uv);
    }
    vec3 residual = residualAt(uv);
    vec3 carried = kept * linearLightOfByte(0.5 + middle * 0.5) + linearLightOfByte(0.5 + fine * 0.5);
    gl_FragColor = vec4(clamp(low + middle * kept + fine + residual - carried, 0.0, 1.0), 1.0);
}
