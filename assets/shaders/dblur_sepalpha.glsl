// One direction of a Gaussian blur (9 taps, sigma of two steps) whose taps are weighted by
// a separate alpha texture (a painted mask) and by their likeness to the centre's colour:
// colour is averaged only over painted texels of about the same tone, so skin is smoothed
// with skin and never darkened by a brow, an eye or a hat's edge beside it. The output alpha
// is the blurred weight, read by the following alpha-weighted passes.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform sampler2D AlphaRGB;
uniform vec2 blurVec;

varying highp vec2 texCoord;

#define SIGMA_STEPS 2.0
// Just enough against aliasing: the smoothing stays a fixed fraction of the photo, so a
// stroke smooths a face alike at any photo size.
#define MIN_SIGMA 0.6

#define FALLOFF 8.0
#define TAPS 4

#include "lib/blurstep.glsl"
#include "lib/gaussiantaps.glsl"
#include "lib/tonelikeness.glsl"

void main()
{
    vec2 stride = tapStep();
    vec3 centre = texture2D(SamplerRGB, texCoord).rgb;
    float a0 = texture2D(AlphaRGB, texCoord).r;
    vec3 colour = centre * a0;
    float cover = a0, weight = a0;
    float total = 1.0;
    for (int i = 1; i <= TAPS; ++i) {
        float k = float(i);
        float w = tapWeight(k);
        vec2 d = k * stride;
        vec3 ca = texture2D(SamplerRGB, texCoord + d).rgb;
        vec3 cb = texture2D(SamplerRGB, texCoord - d).rgb;
        float pa = w * texture2D(AlphaRGB, texCoord + d).r;
        float pb = w * texture2D(AlphaRGB, texCoord - d).r;
        float wa = pa * toneLikeness(ca, centre), wb = pb * toneLikeness(cb, centre);
        colour += wa * ca + wb * cb;
        cover += pa + pb;
        weight += wa + wb;
        total += 2.0 * w;
    }
    vec3 rgb = weight > 0.0001 ? colour / weight : centre;
    gl_FragColor = vec4(rgb, cover / total);
}
