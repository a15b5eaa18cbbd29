// How alike two colours are for a smoothing blur: 1 for the same colour, falling off as a
// Gaussian of their distance (RGB, 0..1) with TONE_SIGMA, about 30 levels on one channel:
// skin's grain, pores and wrinkles count as alike, a brow, an eye or a hat's edge does not.

const float TONE_SIGMA = 0.07;

float toneLikeness(vec3 colour, vec3 centre)
{
    vec3 d = colour - centre;
    return exp(-dot(d, d) / (2.0 * TONE_SIGMA * TONE_SIGMA));
}
