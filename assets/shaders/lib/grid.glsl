// The reshape grid: 16 bits of displacement per axis in 8-bit texels, x = R * 256 + A,
// y = B * 256 + G. The texel 0x8080 is neutral; a displacement is a fraction of the photo.
// Needs: uniform sampler2D tmap; uniform vec2 tmapSize.

vec2 decodeTexel(vec2 cell)
{
    vec4 b = floor(texture2D(tmap, (cell + 0.5) / tmapSize) * 255.0 + 0.5);
    return (vec2(b.r * 256.0 + b.a, b.b * 256.0 + b.g) - 32896.0) / 131070.0;
}

// The 16-bit values cannot be filtered byte by byte: decode four texels, then interpolate.
vec2 gridOffset(vec2 uv)
{
    vec2 p = uv * tmapSize - 0.5;
    vec2 f = fract(p);
    vec2 c0 = clamp(floor(p), vec2(0.0), tmapSize - 1.0);
    vec2 c1 = clamp(floor(p) + 1.0, vec2(0.0), tmapSize - 1.0);
    vec2 top = mix(decodeTexel(c0), decodeTexel(vec2(c1.x, c0.y)), f.x);
    vec2 bottom = mix(decodeTexel(vec2(c0.x, c1.y)), decodeTexel(c1), f.x);
    return mix(top, bottom, f.y);
}
