// An export mask: (mask + offset) x multiplier as grey, warped by the reshape grid.
precision highp float;

uniform sampler2D text;      // the mask
uniform sampler2D tmap;
uniform vec2 tmapSize;
uniform vec2 offsetMul;

#include "lib/stagecoord.glsl"

void main()
{
    float v = (texture2D(text, stageCoord(stagePoint())).r + offsetMul.x) * offsetMul.y;
    gl_FragColor = vec4(vec3(clamp(v, 0.0, 1.0)), 1.0);
}
