// Mixes a band with three ever wider blurs of it by a painted mask: 0 keeps the band
// exactly, 1/3, 2/3 and 1 reach the first, second and third blur. Where a stroke stopped at
// an edge (a brow, a hat) the wider levels, small as they are, hold some of the other
// side's tone in their filtered texels: there each blur counts only as far as its colour is
// like the band's, and the band is not blurred right beside the edge.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D blurMaps[4];    // the band, then blur levels 0, 1 and 2
uniform sampler2D blurMask;

varying highp vec2 texCoord;

#include "lib/tonelikeness.glsl"

#include "lib/lowbandedge.glsl"
#include "lib/passaspect.glsl"

// A blur as far as its colour is like the band's here, or wholly where the mask is painted
// evenly around.
vec3 alike(vec3 blurred, vec3 band, float even)
{
    return mix(band, blurred, max(toneLikeness(blurred, band), even));
}

void main()
{
    vec4 band = texture2D(blurMaps[0], texCoord);
    vec2 reach = edgeReach(0.02, heightPerWidth());
    float painted = texture2D(blurMask, texCoord).r;
    float t = clamp(painted, 0.0, 1.0) * 3.0;
    vec3 colour = band.rgb;
    if (t > 0.0) {
        float even = evenlyPainted(blurMask, texCoord, reach, painted);
        t *= 1.0 - besideEdge(blurMaps[0], texCoord, reach, 0.1, 0.25) * (1.0 - even);
        vec3 b1 = alike(texture2D(blurMaps[1], texCoord).rgb, band.rgb, even);
        vec3 b2 = alike(texture2D(blurMaps[2], texCoord).rgb, band.rgb, even);
        vec3 b3 = alike(texture2D(blurMaps[3], texCoord).rgb, band.rgb, even);
        if (t < 1.0)
            colour = mix(band.rgb, b1, t);
        else if (t < 2.0)
            colour = mix(b1, b2, t - 1.0);
        else
            colour = mix(b2, b3, t - 2.0);
    }
    gl_FragColor = vec4(colour, band.a);
}
