// One direction of a Gaussian blur (9 taps, sigma of two steps) whose taps are weighted by
// a separate alpha texture (a painted mask): colour is averaged only over painted texels.
// The output alpha is the blurred weight, read by the following alpha-weighted passes.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform sampler2D AlphaRGB;
uniform vec2 blurVec;

varying highp vec2 texCoord;

#define SIGMA_STEPS 2.0
#define MIN_SIGMA 2.0

#include "lib/blurstep.glsl"

void main()
{
    vec2 stride = tapStep();
    vec3 centre = texture2D(SamplerRGB, texCoord).rgb;
    float a0 = texture2D(AlphaRGB, texCoord).r;
    vec3 colour = centre * a0;
    float cover = a0;
    float total = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float k = float(i);
        float w = exp(-k * k / 8.0);
        vec2 d = k * stride;
        float wa = w * texture2D(AlphaRGB, texCoord + d).r;
        float wb = w * texture2D(AlphaRGB, texCoord - d).r;
        colour += wa * texture2D(SamplerRGB, texCoord + d).rgb + wb * texture2D(SamplerRGB, texCoord - d).rgb;
        cover += wa + wb;
        total += 2.0 * w;
    }
    vec3 rgb = cover > 0.0001 ? colour / cover : centre;
    gl_FragColor = vec4(rgb, cover / total);
}
