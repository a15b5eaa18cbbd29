// The taps of a one-direction Gaussian blur: the centre and TAPS taps on each side, a step
// apart, weighted exp(-k² / FALLOFF) for a sigma of SIGMA_STEPS steps (FALLOFF = 2 sigma²,
// written out so that the weights are the same floats wherever the kernel is used).
// Needs: #define SIGMA_STEPS, FALLOFF and TAPS.

float tapWeight(float k)
{
    return exp(-k * k / FALLOFF);
}

// The plain blur of an image's colour and alpha at a point, its taps `stride` apart.
vec4 gaussianBlur(sampler2D image, vec2 at, vec2 stride)
{
    vec4 sum = texture2D(image, at);
    float total = 1.0;
    for (int i = 1; i <= TAPS; ++i) {
        float k = float(i);
        float w = tapWeight(k);
        sum += w * (texture2D(image, at + k * stride) + texture2D(image, at - k * stride));
        total += 2.0 * w;
    }
    return sum / total;
}
