// One brush dab on a mask: the texel being written is found from gl_FragCoord, the position
// inside the dab's square from texCoord. The dab fades with the distance from its centre
// (shaped by plotRoot) and with the difference between the photo's colour there and a
// reference colour. Needs the uniforms text (the mask before the dab), bg (the photo),
// backbufferSize, plotRoot, colorDifExp, colorDifCont, additionalMinMax and plotPower.

float colourMatch(vec3 here, vec3 reference)
{
    float match = exp(colorDifExp * 4.0 * length(here - reference));
    return pow(match, exp2(colorDifCont));
}

vec4 dab(vec3 reference)
{
    vec2 uv = gl_FragCoord.xy / backbufferSize;
    float old = texture2D(text, uv).r;
    vec2 local = texCoord * 2.0 - 1.0;
    float falloff = pow(clamp(1.0 - dot(local, local), 0.0, 1.0), plotRoot);
    float match = colourMatch(texture2D(bg, uv).rgb, reference);
    float value = old + plotPower * falloff * match;
    // Never pushes a value further outside the range, never moves an untouched one.
    value = clamp(value, min(old, additionalMinMax.x), max(old, additionalMinMax.y));
    return vec4(floor(value * 255.0 + 0.5) / 255.0);
}
