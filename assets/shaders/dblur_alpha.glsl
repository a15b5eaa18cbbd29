// One direction of a Gaussian blur (9 taps, sigma of two steps) that weights each tap's
// colour by its alpha and by its likeness to the centre's colour: only covered texels of
// about the same tone contribute colour. The alpha is blurred plainly. Where no tap is
// covered the centre colour stays.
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

#include "lib/blurstep.glsl"
#include "lib/tonelikeness.glsl"

void main()
{
    vec2 stride = tapStep();
    vec4 centre = texture2D(SamplerRGB, texCoord);
    vec3 colour = centre.rgb * centre.a;
    float cover = centre.a, weight = centre.a;
    float total = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float k = float(i);
        float w = exp(-k * k / 8.0);
        vec4 a = texture2D(SamplerRGB, texCoord + k * stride);
        vec4 b = texture2D(SamplerRGB, texCoord - k * stride);
        float wa = w * a.a * toneLikeness(a.rgb, centre.rgb);
        float wb = w * b.a * toneLikeness(b.rgb, centre.rgb);
        colour += wa * a.rgb + wb * b.rgb;
        cover += w * (a.a + b.a);
        weight += wa + wb;
        total += 2.0 * w;
    }
    vec3 rgb = weight > 0.0001 ? colour / weight : centre.rgb;
    gl_FragColor = vec4(rgb, cover / total);
}
