// The second pass of the colour stage as functions of a colour and the point uv (0..1 of
// the photo), shared by that pass (colormod.glsl) and the export's layer of it. Brightness
// and saturation masks are neutral at byte 128 (signed amount (byte - 128) / 127):
// brightness is a soft-light of grey 0.5 + amount / 2 (darker below, lighter above),
// saturation scales the colour's distance from its luma by 1 + amount (grey at -1, twice as
// vivid at +1). Then the colour canvas is laid over as a soft light of its colour, and the
// hue/saturation canvas as a colour blend (its hue and saturation with the photo's
// luminosity), each by its alpha.

uniform sampler2D bMask;
uniform sampler2D sMask;
uniform sampler2D colorCanvas;
uniform sampler2D hueSatCanvas;

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

// Exactly 0 for byte 128 (and within half a byte step of it).
float signedAmount(float t)
{
    float s = clamp((t * 255.0 - 128.0) / 127.0, -1.0, 1.0);
    return abs(s) < 0.002 ? 0.0 : s;
}

vec3 softLightLift(vec3 base)
{
    return mix(sqrt(base), ((16.0 * base - 12.0) * base + 4.0) * base, step(base, vec3(0.25)));
}

vec3 softLight(vec3 base, vec3 blend)
{
    vec3 darker = base - (1.0 - 2.0 * blend) * base * (1.0 - base);
    vec3 lighter = base + (2.0 * blend - 1.0) * (softLightLift(base) - base);
    return mix(lighter, darker, step(blend, vec3(0.5)));
}

vec3 withLuma(vec3 colour, float luma)
{
    vec3 c = colour + (luma - dot(colour, kLuma));
    float l = dot(c, kLuma);
    float lo = min(min(c.r, c.g), c.b);
    float hi = max(max(c.r, c.g), c.b);
    if (lo < 0.0) c = l + (c - l) * l / max(l - lo, 0.0001);
    if (hi > 1.0) c = l + (c - l) * (1.0 - l) / max(hi - l, 0.0001);
    return c;
}

// Brightness and saturation.
vec3 toneStep(vec3 colour, vec2 uv)
{
    float brightness = signedAmount(texture2D(bMask, uv).r);
    if (brightness != 0.0) colour = softLight(colour, vec3(0.5 + 0.5 * brightness));

    float saturation = signedAmount(texture2D(sMask, uv).r);
    if (saturation != 0.0) {
        float luma = dot(colour, kLuma);
        colour = clamp(luma + (colour - luma) * (1.0 + saturation), 0.0, 1.0);
    }
    return colour;
}

// The colour canvas, then the hue/saturation canvas.
vec3 canvasStep(vec3 colour, vec2 uv)
{
    vec4 tint = texture2D(colorCanvas, uv);
    if (tint.a > 0.0) colour = mix(colour, softLight(colour, tint.rgb), tint.a);

    vec4 hue = texture2D(hueSatCanvas, uv);
    if (hue.a > 0.0) colour = mix(colour, withLuma(hue.rgb, dot(colour, kLuma)), hue.a);
    return colour;
}
