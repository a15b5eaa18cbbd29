// Clarity: more of the finest detail, as light only (the colour of an iris stays), eased into
// the room a pixel has toward black and toward white, the same both ways so that an area's
// mean light stays: it takes at most three quarters of the way to the nearer of the two, so
// dark lashes and pupils are not crushed and highlights are not burnt. Needs detailAt(band,
// uv) (a detail band's signed value) declared before it.

// colour: the recombined pixel; clarity: the mask's signed amount (0 neutral, 1 full, -1 none
// of the fine detail); fine: the fine detail band; texel: one photo pixel in uv.
// The reach of the finest detail's mean, as a share of the photo's width.
const float kClarityReach = 2.0 / 512.0;

vec3 withClarity(vec3 colour, float clarity, sampler2D fine, vec2 uv, vec2 texel)
{
    const vec3 luma = vec3(0.299, 0.587, 0.114);
    // Only the finest part of the fine detail: what it holds beyond its own mean a little
    // way around. A small dark iris beside the white of the eye lies wholly below the band's
    // blur, and raising the whole band would darken all of it. That way is the same share
    // of the photo at every size (two pixels of a photo 512 wide, as the band's blur is),
    // so that one stroke raises the same detail of a face whatever the photo's pixel count.
    vec2 way = texel * max(2.0, kClarityReach / texel.x);
    float around = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = float(k) * 0.7853982;
        around += dot(detailAt(fine, uv + way * vec2(cos(a), sin(a))), luma);
    }
    float extra = max(clarity, -1.0) * (dot(detailAt(fine, uv), luma) - around / 8.0);
    // (less a level and a half, so that no channel rounds to black or white that did not)
    float nearer = min(min(min(colour.r, colour.g), colour.b), 1.0 - max(max(colour.r, colour.g), colour.b));
    float room = 0.75 * max(nearer - 1.5 / 255.0, 0.0);
    if (room <= 0.0) return colour;
    return colour + room * sign(extra) * (1.0 - exp(-abs(extra) / room));
}
