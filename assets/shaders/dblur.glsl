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

// The step between taps: blurVec, but never so small that the blur is narrower than
// MIN_SIGMA output texels, so that a level smaller than its source is not aliased.
vec2 tapStep()
{
    float len = length(blurVec);
#ifdef GL_OES_standard_derivatives
    if (len > 0.0) {
        vec2 dir = blurVec / len;
        float texel = length(dir * vec2(abs(dFdx(texCoord.x)), abs(dFdy(texCoord.y))));
        return dir * max(len, MIN_SIGMA / SIGMA_STEPS * texel);
    }
#endif
    return blurVec;
}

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
