// The export's "Local Color Adjustments" layer, blended with soft light: what takes the
// document from "Lighten and Darken" (the brightness mask's grey) to the finished photo
// (lib/document.glsl). Warped by the reshape grid.
precision highp float;

uniform sampler2D tmap;
uniform vec2 tmapSize;

varying highp vec2 texCoord;

#include "lib/stagecoord.glsl"

#include "lib/document.glsl"

void main()
{
    vec2 uv = stageCoord(texCoord);
    vec3 b = documentBelow(uv);
    vec3 t = documentTarget(uv);
    b = softLight(b, vec3(stored(texture2D(bMask, uv).r)));
    gl_FragColor = vec4(softLightToward(b, t), 1.0);
}
