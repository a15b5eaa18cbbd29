// maskrender.glsl laid over a picture of the view in the same pass: the view's photo, one
// texel per view pixel, with the tinted mask mixed over it, written opaque; the same pixels
// as the picture copied and the tint blended over it, for one pass over the view instead of
// two. Compiled with UNWARPED for a neutral reshape grid (no grid lookup).
precision highp float;

uniform sampler2D text;      // the mask
uniform sampler2D under;     // the view's photo, nearest filtering
uniform vec4 viewport;       // the view's viewport in the framebuffer: x, y, 1 / width, 1 / height
uniform vec2 offsetMul;      // value = (mask + offset) * multiplier
uniform vec4 color;          // tint and opacity

varying highp vec2 texCoord;

#ifndef UNWARPED
uniform sampler2D tmap;      // reshape grid
uniform vec2 tmapSize;
#include "lib/grid.glsl"
#endif

void main()
{
#ifdef UNWARPED
    vec2 uv = texCoord;
#else
    vec2 uv = texCoord + gridOffset(texCoord);
#endif
    float value = (texture2D(text, uv).r + offsetMul.x) * offsetMul.y;
    float tint = clamp(value, 0.0, 1.0) * color.a;
    vec3 photo = texture2D(under, (gl_FragCoord.xy - viewport.xy) * viewport.zw).rgb;
    gl_FragColor = vec4(mix(photo, color.rgb, tint), 1.0);
}
