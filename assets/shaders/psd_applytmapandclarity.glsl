// An export detail layer for linear-light blending: the detail band d (byte 128 = none),
// scaled by the clarity mask as the composite scales it, written as 0.5 + d / 2 so that
// linear light (base + 2 x (layer - 0.5)) adds exactly d. Warped by the reshape grid.
// With splitSide 1 (the Clean layer) the middle band takes the part of the fine band that
// its share of the photo gives it (lib/finesplit.glsl), with -1 (Detail) the fine band gives
// it away; 0 reads neither. Only where the clean mask is painted: elsewhere the two layers
// add up alike either way, and hold the bands as they are.
precision highp float;

uniform sampler2D text;          // detail band
uniform sampler2D tmap;
uniform sampler2D clarityMask;   // neutral at byte 128
uniform vec2 tmapSize;
uniform sampler2D splitMiddle;   // the middle and fine bands, for splitSide
uniform sampler2D splitFine;
uniform sampler2D splitMask;     // the clean mask
uniform float splitSide;

#include "lib/stagecoord.glsl"

#include "lib/finesplit.glsl"

void main()
{
    vec2 uv = stageCoord(stagePoint());
    vec3 d = (texture2D(text, uv).rgb * 255.0 - 128.0) / 127.0;
    float clarity = (texture2D(clarityMask, uv).r * 255.0 - 128.0) / 127.0;
    d *= max(1.0 + clarity, 0.0);
    if (splitSide != 0.0 && floor(texture2D(splitMask, uv).r * 255.0 + 0.5) > 0.0)
        d += splitSide * fineBeyondSplit(splitMiddle, splitFine, uv);
    gl_FragColor = vec4(clamp(0.5 + d * 0.5, 0.0, 1.0), 1.0);
}
