// A colour through a 32 x 32 x 32 lookup table stored as a 32 x 1024 texture (red the column,
// green the row within a slice of 32 rows, blue the slice), trilinearly: the texture's linear
// filtering within a slice, and a mix between the two nearest slices.

// Table k of `count` tables stored side by side (a 32 count x 1024 texture), at c.
vec3 lookUpIn(sampler2D tables, float k, float count, vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    float b = c.b * 31.0;
    float b0 = floor(b);
    float b1 = min(b0 + 1.0, 31.0);
    float x = (k * 32.0 + c.r * 31.0 + 0.5) / (32.0 * count);
    float g = c.g * 31.0 + 0.5;
    vec3 s0 = texture2D(tables, vec2(x, (b0 * 32.0 + g) / 1024.0)).rgb;
    vec3 s1 = texture2D(tables, vec2(x, (b1 * 32.0 + g) / 1024.0)).rgb;
    return mix(s0, s1, b - b0);
}

vec3 lookUp(sampler2D table, vec3 c) { return lookUpIn(table, 0.0, 1.0, c); }
