// One direction of a Gaussian blur (9 taps, sigma of two steps) that weights each tap's
// colour by its alpha: only covered texels contribute colour. The alpha is blurred plainly.
// Where no tap is covered the centre colour stays.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D SamplerRGB;
uniform vec2 blurVec;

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
    vec4 centre = texture2D(SamplerRGB, texCoord);
    vec3 colour = centre.rgb * centre.a;
    float cover = centre.a;
    float total = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float k = float(i);
        float w = exp(-k * k / 8.0);
        vec4 a = texture2D(SamplerRGB, texCoord + k * stride);
        vec4 b = texture2D(SamplerRGB, texCoord - k * stride);
        colour += w * (a.rgb * a.a + b.rgb * b.a);
        cover += w * (a.a + b.a);
        total += 2.0 * w;
    }
    vec3 rgb = cover > 0.0001 ? colour / cover : centre.rgb;
    gl_FragColor = vec4(rgb, cover / total);
}
