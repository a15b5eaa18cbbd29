// Mixes a band with three ever wider blurs of it by a painted mask: 0 keeps the band
// exactly, 1/3, 2/3 and 1 reach the first, second and third blur. The wider levels are
// small: beside an edge (a brow, a hat) one of their filtered texels holds the other side's
// tone, so each blur counts only as far as its colour is like the band's here.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D blurMaps[4];    // the band, then blur levels 0, 1 and 2
uniform sampler2D blurMask;

varying highp vec2 texCoord;

#include "lib/tonelikeness.glsl"

#include "lib/lowbandedge.glsl"

vec3 alike(vec3 blurred, vec3 band) { return mix(band, blurred, toneLikeness(blurred, band)); }

// The band's height per width, from the texel steps of the pass (the pass covers the band).
float heightPerWidth()
{
#ifdef GL_OES_standard_derivatives
    return abs(dFdx(texCoord.x)) / max(abs(dFdy(texCoord.y)), 1e-6);
#else
    return 1.0;
#endif
}

void main()
{
    vec4 band = texture2D(blurMaps[0], texCoord);
    vec3 b1 = alike(texture2D(blurMaps[1], texCoord).rgb, band.rgb);
    vec3 b2 = alike(texture2D(blurMaps[2], texCoord).rgb, band.rgb);
    vec3 b3 = alike(texture2D(blurMaps[3], texCoord).rgb, band.rgb);
    float t = clamp(texture2D(blurMask, texCoord).r, 0.0, 1.0) * 3.0;
    t *= 1.0 - besideEdge(blurMaps[0], texCoord, edgeReach(0.02, heightPerWidth()), 0.1, 0.25);
    vec3 colour;
    if (t <= 0.0)
        colour = band.rgb;
    else if (t < 1.0)
        colour = mix(band.rgb, b1, t);
    else if (t < 2.0)
        colour = mix(b1, b2, t - 1.0);
    else
        colour = mix(b2, b3, t - 2.0);
    gl_FragColor = vec4(colour, band.a);
}
