// Whether a point of the low band lies beside an edge (a brow, an eye, a hat's brim), where
// the low band holds some of the other side's tone and the detail bands carry the edge's
// own light back onto the skin. Smoothing takes its detail and blurs its low band only away
// from such edges; texture, pores, wrinkles and the soft shading of a face stay below it.
// The band is compared 1.2 % of the photo's width to either side of uv, so the answer is
// alike at any photo size; reach gives that distance in texture coordinates per axis.

vec2 edgeReach(float across, float heightPerWidth) { return vec2(across, across / heightPerWidth); }

// 0 where the band's tone changes by less than `from` (RGB distance, 0..1) across reach,
// rising to 1 where it changes by `to` or more.
float besideEdge(sampler2D band, vec2 uv, vec2 reach, float from, float to)
{
    vec3 across = texture2D(band, uv + vec2(reach.x, 0.0)).rgb - texture2D(band, uv - vec2(reach.x, 0.0)).rgb;
    vec3 down = texture2D(band, uv + vec2(0.0, reach.y)).rgb - texture2D(band, uv - vec2(0.0, reach.y)).rgb;
    return smoothstep(from, to, max(length(across), length(down)));
}
