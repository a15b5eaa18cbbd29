// Shared by the reshape grid's passes, which read the grid's backup at gl_FragCoord.
// Grid texel <-> 16-bit values: x = R * 256 + A, y = B * 256 + G (see lib/grid.glsl);
// one unit of the value is 1 / 131070 of the photo, 0x8080 is neutral.
// Needs: varying texCoord (the placed square, for the falloff).

vec2 decodeTexel(vec4 texel)
{
    vec4 b = floor(texel * 255.0 + 0.5);
    return vec2(b.r * 256.0 + b.a, b.b * 256.0 + b.g);
}

vec4 encodeTexel(vec2 n)
{
    n = floor(clamp(n, 0.0, 65535.0) + 0.5);
    vec2 hi = floor(n / 256.0);
    vec2 lo = n - hi * 256.0;
    return vec4(hi.x, lo.y, hi.y, lo.x) / 255.0;
}

// 1 at the square's centre, 0 at its inscribed circle and beyond.
float falloff(float root)
{
    float r = min(length(texCoord - 0.5) * 2.0, 1.0);
    return pow(max(0.5 + 0.5 * cos(3.14159265 * r), 0.0), 1.0 / root);
}
