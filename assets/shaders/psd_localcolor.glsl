// The export's "Local Color Adjustments" layer, blended with soft light: what takes the
// document from "Lighten and Darken" (the brightness mask's grey) to the finished photo
// (lib/document.glsl). Warped by the reshape grid. The variant compiled with UNEDITED, for
// pixels no edit reached (the document there is the photo already), is neutral grey.
precision highp float;

uniform sampler2D tmap;
uniform vec2 tmapSize;

#include "lib/stagecoord.glsl"

#include "lib/document.glsl"

void main()
{
#ifdef UNEDITED
    gl_FragColor = vec4(vec3(0.5), 1.0);
    return;
#endif
    vec3 blended;
    gl_FragColor = vec4(localColorLayer(stageCoord(stagePoint()), blended), 1.0);
}
