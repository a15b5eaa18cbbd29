// Where an export stage reads its photo-size inputs for the output point uv: through the
// reshape grid, as the finished photo does (lib/grid.glsl), or, in the variant compiled with
// UNWARPED for a grid that moves nothing, at uv itself (the same point: a neutral grid's
// offset is exactly 0).
// Needs, unless UNWARPED: uniform sampler2D tmap; uniform vec2 tmapSize.

#ifdef UNWARPED
vec2 stageCoord(vec2 uv) { return uv; }
#else
#include "grid.glsl"
vec2 stageCoord(vec2 uv) { return uv + gridOffset(uv); }
#endif
