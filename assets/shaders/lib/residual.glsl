// The residual kept at load (residual.glsl): what the 8-bit bands cannot hold of the photo,
// as a colour to add at uv, where the fine band is still what it was at load (heal and
// clone draw into it and take the residual of what was there away with them).
// Needs: uniform sampler2D residualText; uniform sampler2D fineBand.

vec3 residualAt(vec2 uv)
{
    vec4 kept = texture2D(residualText, uv);
    float untouched = step(abs(texture2D(fineBand, uv).g - kept.a), 0.5 / 255.0);
    return (kept.rgb * 255.0 - 128.0) / 255.0 * untouched;
}
