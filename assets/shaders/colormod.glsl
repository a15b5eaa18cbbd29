// Second pass of the colour stage. Brightness and saturation masks are neutral at byte 128
// (signed amount (byte - 128) / 127): brightness is a soft-light of grey 0.5 + amount / 2
// (darker below, lighter above), saturation scales the colour's distance from its luma by
// 1 + amount (grey at -1, twice as vivid at +1). Then the colour canvas is laid over as a
// soft light of its colour, by its alpha. The hue/saturation canvas is bound here too, but
// it is laid over in the composite, on the recombined photo, so that lip colour follows the
// lip line rather than the low band's blur.
precision highp float;

uniform sampler2D original;       // output of the first pass
uniform sampler2D bMask;
uniform sampler2D sMask;
uniform sampler2D colorCanvas;
uniform sampler2D hueSatCanvas;

varying highp vec2 texCoord;

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

// Exactly 0 for byte 128 (and within half a byte step of it).
float signedAmount(float t)
{
    float s = clamp((t * 255.0 - 128.0) / 127.0, -1.0, 1.0);
    return abs(s) < 0.002 ? 0.0 : s;
}

#include "lib/softlight.glsl"

void main()
{
    vec4 band = texture2D(original, texCoord);
    vec3 colour = clamp(band.rgb, 0.0, 1.0);

    float brightness = signedAmount(texture2D(bMask, texCoord).r);
    if (brightness != 0.0) colour = softLight(colour, vec3(0.5 + 0.5 * brightness));

    float saturation = signedAmount(texture2D(sMask, texCoord).r);
    if (saturation != 0.0) {
        float luma = dot(colour, kLuma);
        colour = clamp(luma + (colour - luma) * (1.0 + saturation), 0.0, 1.0);
    }

    vec4 tint = texture2D(colorCanvas, texCoord);
    if (tint.a > 0.0) colour = mix(colour, softLight(colour, tint.rgb), tint.a);

    gl_FragColor = vec4(colour, band.a);
}
