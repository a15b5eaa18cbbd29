// Clarity: more of the finest detail, as light only (the colour of an iris stays), eased into
// the room a pixel has toward black and toward white, the same both ways so that an area's
// mean light stays: it takes at most three quarters of the way to the nearer of the two, so
// dark lashes and pupils are not crushed and highlights are not burnt. Needs detailAt(band,
// uv) (a detail band's signed value) declared before it.

// colour: the recombined pixel; clarity: the mask's signed amount (0 neutral, 1 full, -1 none
// of the fine detail); fine: the fine detail band; texel: one photo pixel in uv.
vec3 withClarity(vec3 colour, float clarity, sampler2D fine, vec2 uv, vec2 texel)
{
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    // Only the finest part of the fine detail: what it holds beyond its own mean two pixels
    // around. A small dark iris beside the white of the eye lies wholly below the band's
    // blur, and raising the whole band would darken all of it.
    float around = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = float(k) * 0.7853982;
        around += dot(detailAt(fine, uv + 2.0 * texel * vec2(cos(a), sin(a))), luma);
    }
    float extra = max(clarity, -1.0) * (dot(detailAt(fine, uv), luma) - around / 8.0);
    float room = 0.75 * max(min(min(min(colour.r, colour.g), colour.b), 1.0 - max(max(colour.r, colour.g), colour.b)), 0.0);
    if (room <= 0.0) return colour;
    return colour + room * sign(extra) * (1.0 - exp(-abs(extra) / room));
}
