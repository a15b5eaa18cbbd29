// One direction of the fine Gaussian blur: 19 taps at a step 9/19 of the plain blur's,
// about the same reach with a smoother falloff (sigma of 4.2 steps).
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform vec2 blurVec;

varying highp vec2 texCoord;

#define SIGMA_STEPS 4.2
// The frequency split is recombined through filtered reads of bands of three sizes, which
// agree only while each level is smooth at its own texel scale; above that the blur is a
// fixed fraction of the photo, so the split is alike at any photo size.
#define MIN_SIGMA 1.1

#define FALLOFF 35.28
#define TAPS 9

#include "lib/blurstep.glsl"
#include "lib/gaussiantaps.glsl"

void main()
{
    gl_FragColor = gaussianBlur(SamplerRGB, texCoord, tapStep());
}
