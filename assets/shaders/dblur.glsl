// One direction of a Gaussian blur: 9 taps, blurVec apart, sigma of two steps.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform vec2 blurVec;             // step between taps, texture coordinates

varying highp vec2 texCoord;

#define SIGMA_STEPS 2.0
// The frequency split is recombined through filtered reads of bands of three sizes, which
// agree only while each level is smooth at its own texel scale; above that the blur is a
// fixed fraction of the photo, so the split is alike at any photo size.
#define MIN_SIGMA 1.1

#define FALLOFF 8.0
#define TAPS 4

#include "lib/blurstep.glsl"
#include "lib/gaussiantaps.glsl"

void main()
{
    gl_FragColor = gaussianBlur(SamplerRGB, texCoord, tapStep());
}
