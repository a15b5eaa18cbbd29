// The export's additive layer: the repeating glitter picture where the glitter mask is set,
// on black, warped by the reshape grid (blended with linear dodge).
precision highp float;

uniform sampler2D text;          // glitter picture, repeating
uniform sampler2D tmap;
uniform sampler2D glitterMask;
uniform vec2 tmapSize;
uniform vec2 glitterSize;        // repeats across the width and the height

varying highp vec2 texCoord;

#include "lib/stagecoord.glsl"

void main()
{
    vec2 uv = stageCoord(texCoord);
    vec3 sparkle = texture2D(text, uv * glitterSize).rgb * texture2D(glitterMask, uv).r;
    gl_FragColor = vec4(sparkle, 1.0);
}
