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

// Table k at c as a colour-management reader applies a lookup table: tetrahedrally between
// the nodes of the cube c lies in (the corner, then one step along the axis c is furthest
// along, then the next, then the far corner).
vec3 tableNode(sampler2D tables, float k, float count, vec3 n)
{
    return texture2D(tables, vec2((k * 32.0 + n.r + 0.5) / (32.0 * count), (n.b * 32.0 + n.g + 0.5) / 1024.0)).rgb;
}

vec3 lookUpTetrahedralIn(sampler2D tables, float k, float count, vec3 c)
{
    vec3 p = clamp(c, 0.0, 1.0) * 31.0;
    vec3 n = min(floor(p), 30.0);
    vec3 f = p - n;
    vec3 a, ab;
    float fa, fb, fc;
    if (f.r >= f.g) {
        if (f.g >= f.b) { a = vec3(1.0, 0.0, 0.0); ab = vec3(1.0, 1.0, 0.0); fa = f.r; fb = f.g; fc = f.b; }
        else if (f.r >= f.b) { a = vec3(1.0, 0.0, 0.0); ab = vec3(1.0, 0.0, 1.0); fa = f.r; fb = f.b; fc = f.g; }
        else { a = vec3(0.0, 0.0, 1.0); ab = vec3(1.0, 0.0, 1.0); fa = f.b; fb = f.r; fc = f.g; }
    } else {
        if (f.r >= f.b) { a = vec3(0.0, 1.0, 0.0); ab = vec3(1.0, 1.0, 0.0); fa = f.g; fb = f.r; fc = f.b; }
        else if (f.g >= f.b) { a = vec3(0.0, 1.0, 0.0); ab = vec3(0.0, 1.0, 1.0); fa = f.g; fb = f.b; fc = f.r; }
        else { a = vec3(0.0, 0.0, 1.0); ab = vec3(0.0, 1.0, 1.0); fa = f.b; fb = f.g; fc = f.r; }
    }
    vec3 c0 = tableNode(tables, k, count, n);
    vec3 ca = tableNode(tables, k, count, n + a);
    vec3 cab = tableNode(tables, k, count, n + ab);
    vec3 c1 = tableNode(tables, k, count, n + 1.0);
    return c0 + fa * (ca - c0) + fb * (cab - ca) + fc * (c1 - cab);
}
