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
// Just enough against aliasing: the smoothing stays a fixed fraction of the photo, so a
// stroke smooths a face alike at any photo size.
#define MIN_SIGMA 0.6

#define FALLOFF 8.0
#define TAPS 4

#include "lib/blurstep.glsl"
#include "lib/gaussiantaps.glsl"

void main()
{
    vec2 stride = tapStep();
    vec4 centre = texture2D(SamplerRGB, texCoord);
    vec3 colour = centre.rgb * centre.a;
    float cover = centre.a;
    float total = 1.0;
    for (int i = 1; i <= TAPS; ++i) {
        float k = float(i);
        float w = tapWeight(k);
        vec4 a = texture2D(SamplerRGB, texCoord + k * stride);
        vec4 b = texture2D(SamplerRGB, texCoord - k * stride);
        colour += w * (a.rgb * a.a + b.rgb * b.a);
        cover += w * (a.a + b.a);
        total += 2.0 * w;
    }
    vec3 rgb = cover > 0.0001 ? colour / cover : centre.rgb;
    gl_FragColor = vec4(rgb, cover / total);
}
