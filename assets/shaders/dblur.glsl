// One direction of a Gaussian blur: 9 taps, blurVec apart, sigma of two steps.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform vec2 blurVec;             // step between taps, texture coordinates

varying highp vec2 texCoord;

#define SIGMA_STEPS 2.0
#define MIN_SIGMA 2.0

#include "lib/blurstep.glsl"

void main()
{
    vec2 stride = tapStep();
    vec4 sum = texture2D(SamplerRGB, texCoord);
    float total = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float k = float(i);
        float w = exp(-k * k / 8.0);
        sum += w * (texture2D(SamplerRGB, texCoord + k * stride) + texture2D(SamplerRGB, texCoord - k * stride));
        total += 2.0 * w;
    }
    gl_FragColor = sum / total;
}
