// The soft-light blend of the colour stage and of the document's soft-light layers.
// Soft light of base b reaches from b * b (blend 0) through b (0.5) to its lift (blend 1).

vec3 softLightLift(vec3 base)
{
    return mix(sqrt(base), ((16.0 * base - 12.0) * base + 4.0) * base, step(base, vec3(0.25)));
}

vec3 softLight(vec3 base, vec3 blend)
{
    vec3 darker = base - (1.0 - 2.0 * blend) * base * (1.0 - base);
    vec3 lighter = base + (2.0 * blend - 1.0) * (softLightLift(base) - base);
    return mix(lighter, darker, step(blend, vec3(0.5)));
}
