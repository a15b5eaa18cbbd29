// The export's additive layer, blended with linear dodge over "Local Color Adjustments": the
// repeating glitter picture where the glitter mask is set, on black, plus what the local
// colour layer cannot lift (lib/document.glsl): soft light cannot lift a channel at 0 (a
// dark lid's blue, where the eye shadow gives it some) nor any channel beyond its own lift
// (a lip's red under lip colour). Differences within the rounding of the layers below (2
// levels) are left alone, so the layer stays black where there is no glitter. Warped by the
// reshape grid.
precision highp float;

uniform sampler2D tmap;
uniform vec2 tmapSize;

varying highp vec2 texCoord;

#include "lib/stagecoord.glsl"

#include "lib/document.glsl"

void main()
{
    vec2 uv = stageCoord(texCoord);
    vec3 blended;
    localColorLayer(uv, blended);
    vec3 shortfall = documentTarget(uv) - blended;
    vec3 lift = shortfall * step(2.0 / 255.0, shortfall);
    gl_FragColor = vec4(stored(glitterAt(uv)) + lift, 1.0);
}
