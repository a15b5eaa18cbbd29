// The face-edit composite: the low band after the colour stage, plus the middle detail
// attenuated by its mask, plus the fine detail scaled by the clarity mask, plus the tiled
// glitter texture where the glitter mask is set. Where the redness or the whitening mask is
// painted, both detail bands keep their light but lose their colour: the colour stage mends
// the low band, and a small blotch or a tooth holds part of its colour in the details.
//
// Detail bands store d = (byte - 128) / 127 per colour channel (byte 128 is no detail);
// masks store a value v as the byte round(v x 255), and the clarity mask is neutral at
// byte 128: its signed amount is (byte - 128) / 127.
precision highp float;

uniform sampler2D hd1;              // fine detail, photo size
uniform sampler2D hd2;              // middle detail, half size
uniform sampler2D hd2_mask;         // 1 removes the middle detail
uniform sampler2D ld;               // the low band after the colour stage; its alpha is
                                    // where a redness or whitening stroke reaches
uniform sampler2D clarityMask;      // 0.5 leaves the fine detail as it is
uniform sampler2D glitterTexture;   // sparkles on black, repeating
uniform sampler2D glitterMask;      // where the sparkles show
uniform vec2 glitterSize;           // tile repeats across the width and height

varying highp vec2 texCoord;

vec3 detail(sampler2D band)
{
    return (texture2D(band, texCoord).rgb * 255.0 - 128.0) / 127.0;
}

#include "lib/lowbandedge.glsl"

void main()
{
    vec4 lowBand = texture2D(ld, texCoord);
    vec3 low = lowBand.rgb;
    vec3 mid = detail(hd2), high = detail(hd1);
    float removed = texture2D(hd2_mask, texCoord).r;
    if (removed > 0.0) {
        vec2 reach = edgeReach(0.012, glitterSize.y / 8.0);
        removed *= 1.0 - besideEdge(ld, texCoord, reach, 0.2, 0.5) * (1.0 - evenlyPainted(hd2_mask, texCoord, reach, removed));
    }
    float middle = 1.0 - removed;
    float clarity = (texture2D(clarityMask, texCoord).r * 255.0 - 128.0) / 127.0;
    float fine = max(1.0 + clarity, 0.0);
    vec3 sparkle = texture2D(glitterTexture, texCoord * glitterSize).rgb * texture2D(glitterMask, texCoord).r;
    // Squared: where a stroke only grazed (the lips beside the teeth), the details keep
    // most of their colour.
    float plain = lowBand.a * lowBand.a;
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    mid = mix(mid, vec3(dot(mid, luma)), plain);
    high = mix(high, vec3(dot(high, luma)), plain);
    vec3 colour = low + mid * middle + high * fine + sparkle;
    gl_FragColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
