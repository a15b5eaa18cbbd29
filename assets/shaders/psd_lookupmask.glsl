// A colour-lookup layer's mask: (mask + offset) x multiplier as grey, held back where the
// hue/saturation canvas lays its colour (lib/lookuphold.glsl), warped by the reshape grid.
precision highp float;

uniform sampler2D text;          // the mask
uniform sampler2D hueSatCanvas;
uniform sampler2D tmap;
uniform vec2 tmapSize;
uniform vec2 offsetMul;

#include "lib/stagecoord.glsl"

#include "lib/lookuphold.glsl"

void main()
{
    vec2 uv = stageCoord(stagePoint());
    float v = clamp((texture2D(text, uv).r + offsetMul.x) * offsetMul.y, 0.0, 1.0) * lookupHold(uv);
    gl_FragColor = vec4(vec3(v), 1.0);
}
