// Whether a point of the low band lies beside an edge (a brow, an eye, a hat's brim), where
// the low band holds some of the other side's tone and the detail bands carry the edge's
// own light back onto the skin. A stroke that followed the skin's colour stops at such an
// edge: its mask is painted on the skin and not beyond. There, smoothing takes the detail
// and blurs the low band only away from the edge; texture, pores, wrinkles and the soft
// shading of a face lie below it. Where the mask is painted evenly across (a defocused
// background) nothing holds the smoothing back. Distances are a fraction of the photo's
// width, so the answer is alike at any photo size; reach gives one in texture coordinates
// per axis.

// How evenly the mask is painted around uv, where it holds `here`: 1 where every side is
// painted as much as uv itself, falling to 0 where a side is painted much less.
float evenlyPainted(sampler2D mask, vec2 uv, vec2 reach, float here)
{
    float around = min(min(texture2D(mask, uv + vec2(reach.x, 0.0)).r, texture2D(mask, uv - vec2(reach.x, 0.0)).r),
                       min(texture2D(mask, uv + vec2(0.0, reach.y)).r, texture2D(mask, uv - vec2(0.0, reach.y)).r));
    return smoothstep(0.75, 0.98, around / max(here, 0.001));
}

vec2 edgeReach(float across, float heightPerWidth) { return vec2(across, across / heightPerWidth); }

// 0 where the band's tone changes by less than `from` (RGB distance, 0..1) across reach,
// rising to 1 where it changes by `to` or more.
float besideEdge(sampler2D band, vec2 uv, vec2 reach, float from, float to)
{
    vec3 across = texture2D(band, uv + vec2(reach.x, 0.0)).rgb - texture2D(band, uv - vec2(reach.x, 0.0)).rgb;
    vec3 down = texture2D(band, uv + vec2(0.0, reach.y)).rgb - texture2D(band, uv - vec2(0.0, reach.y)).rgb;
    return smoothstep(from, to, max(length(across), length(down)));
}
