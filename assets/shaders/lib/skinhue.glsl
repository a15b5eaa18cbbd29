// The hue of the skin around a stroke, and hue turns. Hues are HSV hues in degrees, -180 to
// 180 (0 red, 60 yellow).

vec3 toHsv(vec3 c)
{
    float top = max(max(c.r, c.g), c.b), bottom = min(min(c.r, c.g), c.b), chroma = top - bottom;
    float h = 0.0;
    if (chroma > 0.0) {
        if (top == c.r)
            h = 60.0 * (c.g - c.b) / chroma;
        else if (top == c.g)
            h = 60.0 * (2.0 + (c.b - c.r) / chroma);
        else
            h = 60.0 * (4.0 + (c.r - c.g) / chroma);
    }
    if (h > 180.0) h -= 360.0;
    return vec3(h, top > 0.0 ? chroma / top : 0.0, top);
}

vec3 fromHsv(vec3 hsv)
{
    vec3 p = abs(fract(vec3(hsv.x / 360.0) + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return hsv.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), hsv.y);
}

vec3 turnHue(vec3 c, float degrees)
{
    vec3 hsv = toHsv(c);
    if (hsv.y <= 0.0) return c;
    hsv.x += degrees;
    return fromHsv(hsv);
}

// How much a colour looks like skin that is not flushed: red on top, a warm hue, moderate
// saturation, light enough. Flushed and blotchy skin (hues below about 8 degrees) counts
// less, so the skin around a blotch speaks for it.
float skinWeight(vec3 hsv)
{
    return smoothstep(4.0, 10.0, hsv.x) * (1.0 - smoothstep(26.0, 32.0, hsv.x)) * smoothstep(0.08, 0.16, hsv.y) *
           (1.0 - smoothstep(0.6, 0.75, hsv.y)) * smoothstep(0.25, 0.4, hsv.z);
}

// The skin around uv that a stroke (its mask) did not paint: the low band sampled in eight
// directions at 2 to 32 % of the photo's width, each sample counting as far as it is skin,
// outside the stroke and near. Its mean colour (rgb) and hue (a), and how much skin was found
// (w: below 0.05 none).
vec4 skinAround(sampler2D band, sampler2D strokeMask, vec2 uv, float heightPerWidth, out float found)
{
    vec3 colour = vec3(0.0);
    float hue = 0.0, weight = 0.0;
    for (int ring = 0; ring < 5; ++ring) {
        float radius = 0.02 * exp2(float(ring));
        for (int k = 0; k < 8; ++k) {
            float angle = 0.7853982 * float(k) + 0.3926991 * float(ring);
            vec2 at = uv + radius * vec2(cos(angle), sin(angle) / heightPerWidth);
            if (at.x < 0.0 || at.y < 0.0 || at.x > 1.0 || at.y > 1.0) continue;
            vec3 rgb = texture2D(band, at).rgb;
            vec3 hsv = toHsv(rgb);
            float outside = 1.0 - texture2D(strokeMask, at).r;
            float w = skinWeight(hsv) * outside * outside * exp2(-float(ring));
            colour += w * rgb;
            hue += w * hsv.x;
            weight += w;
        }
    }
    found = weight;
    return weight > 0.0 ? vec4(colour, hue) / weight : vec4(0.0);
}
