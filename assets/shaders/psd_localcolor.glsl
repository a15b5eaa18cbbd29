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
    vec3 blended;
    gl_FragColor = vec4(localColorLayer(stageCoord(texCoord), blended), 1.0);
}
