// Where an export stage reads its photo-size inputs for the output point uv: through the
// reshape grid, as the finished photo does (lib/grid.glsl), or, in the variant compiled with
// UNWARPED for a grid that moves nothing, at uv itself (the same point: a neutral grid's
// offset is exactly 0).
// Needs, unless UNWARPED: uniform sampler2D tmap; uniform vec2 tmapSize.
//
// The output point is the pixel's centre in units of the photo, found from its window
// position and the photo's row the target's first row holds (stageTop: 0 over a photo-size
// target, the band's first row over a band of rows): exactly the same number whichever way
// the photo is cut into bands, so a stage drawn a band at a time gives the bytes it gives
// drawn whole. (A coordinate interpolated across the quad is not: its rounding depends on
// where the quad starts in the target.)

uniform vec2 stageSize;   // the photo's width and height in pixels
uniform float stageTop;

vec2 stagePoint() { return (gl_FragCoord.xy + vec2(0.0, stageTop)) / stageSize; }

#ifdef UNWARPED
vec2 stageCoord(vec2 uv) { return uv; }
#else
#include "grid.glsl"
vec2 stageCoord(vec2 uv) { return uv + gridOffset(uv); }
#endif
