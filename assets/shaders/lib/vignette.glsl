// The vignette as a brightness factor at uv (0..1 of the photo).
// Needs: uniform vec3 vignetteVec (extent, falloff, strength); uniform vec2 vignetteOffset
// (centre); uniform float targetAspect (width / height).

float vignette(vec2 uv)
{
    vec2 d = (uv - vignetteOffset) * vec2(targetAspect, 1.0) / max(targetAspect, 1.0);
    float r = length(d) * 1.41421356;
    float inner = 1.0 - 0.6 * vignetteVec.x;
    float t = smoothstep(0.0, 1.0, clamp((r - inner) / (1.2 - inner), 0.0, 1.0));
    return 1.0 - vignetteVec.z * 0.9 * pow(t, 4.5 / vignetteVec.y);
}
