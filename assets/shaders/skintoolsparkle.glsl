// The glitter over the finished composite, drawn with additive blending after
// skintoolcombiner_finishing.glsl (which leaves it out): the target's bytes clamp the sum
// as the combiner's own clamp does.
precision highp float;

uniform vec2 glitterSize;           // tile repeats across the width and height

varying highp vec2 texCoord;

#include "lib/sparkle.glsl"

void main() { gl_FragColor = vec4(sparkleAt(texCoord), 0.0); }
