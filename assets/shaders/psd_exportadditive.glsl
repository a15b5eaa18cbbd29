// The export's additive layer, blended with linear dodge over "Local Color Adjustments": the
// repeating glitter picture where the glitter mask is set, on black, plus what the local
// colour layer cannot lift (lib/document.glsl): soft light cannot lift a channel at 0 (a
// dark lid's blue, where the eye shadow gives it some) nor any channel beyond its own lift
// (a lip's red under lip colour). Warped by the reshape grid. The variant compiled with
// UNEDITED, for pixels no edit reached, is the glitter alone.
precision highp float;

uniform sampler2D tmap;
uniform vec2 tmapSize;

#include "lib/stagecoord.glsl"

#include "lib/document.glsl"

void main()
{
    vec2 uv = stageCoord(stagePoint());
#ifdef UNEDITED
    gl_FragColor = vec4(stored(glitterAt(uv)), 1.0);
    return;
#endif
    vec3 blended;
    localColorLayer(uv, blended);
    gl_FragColor = vec4(additiveLayer(uv, blended), 1.0);
}
