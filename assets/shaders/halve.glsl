// One level of the screen's pyramid (pi_src/screenpyramid.h): each texel the average of the
// 2 x 2 texels of the picture above it, edge texels repeating past an odd size. Either may
// be a rectangle of its level only (the origins say where it lies). With
// RESIDUAL defined the picture is the composite, and each of its texels first gets the
// residual the finished photo adds (lib/residual.glsl).
precision highp float;

uniform sampler2D text;
uniform vec2 sourceSize;     // the level above, in texels
uniform vec2 sourceOrigin;   // its texel that text holds at (0, 0)
uniform vec2 textureSize;    // text's own size (the part of the level above it holds)
uniform vec2 targetSize;     // the target's size
uniform vec2 targetOrigin;   // the level's texel the target's texel (0, 0) is
varying highp vec2 texCoord;
uniform sampler2D residualText;
uniform sampler2D fineBand;

#include "lib/residual.glsl"

vec4 tap(vec2 texel)
{
    vec2 uv = (min(texel, sourceSize - 1.0) - sourceOrigin + 0.5) / textureSize;
    vec4 c = texture2D(text, uv);
#ifdef RESIDUAL
    c.rgb = clamp(c.rgb + residualAt(uv) * c.a, 0.0, c.a);
#endif
    return c;
}

void main()
{
    vec2 t = (floor(texCoord * targetSize) + targetOrigin) * 2.0;
    gl_FragColor = 0.25 * (tap(t) + tap(t + vec2(1.0, 0.0)) + tap(t + vec2(0.0, 1.0)) + tap(t + vec2(1.0, 1.0)));
}
