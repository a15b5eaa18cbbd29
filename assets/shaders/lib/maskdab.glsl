// One brush dab on a mask: the texel being written is found from gl_FragCoord, the position
// inside the dab's square from texCoord. The dab fades with the distance from its centre
// (shaped by plotRoot) and with the difference between the photo's colour there and a
// reference colour. Needs the uniforms text (the mask before the dab), bg (the photo),
// backbufferSize, plotRoot, colorDifExp, colorDifCont, colorDifLight, plotAdds,
// additionalMinMax and plotPower. With plotAdds 0 the mask keeps the stronger of its value and
// the dab's (twice falloff times colour match, at most 1; the power is not used).

float colourMatch(vec3 here, vec3 reference)
{
    // colorDifLight 1 counts the whole difference; below 1 a shift of light alone (the same
    // in every channel) counts that much less.
    vec3 difference = here - reference;
    difference -= (1.0 - colorDifLight) * dot(difference, vec3(0.2126, 0.7152, 0.0722));
    float match = exp(colorDifExp * 4.0 * length(difference));
    return pow(match, exp2(colorDifCont));
}

vec4 dab(vec3 reference)
{
    vec2 uv = gl_FragCoord.xy / backbufferSize;
    float old = texture2D(text, uv).r;
    vec2 local = texCoord * 2.0 - 1.0;
    float falloff = pow(clamp(1.0 - dot(local, local), 0.0, 1.0), plotRoot);
    float match = colourMatch(texture2D(bg, uv).rgb, reference);
    float value = plotAdds > 0.5 ? old + plotPower * falloff * match : max(old, min(2.0 * falloff * match, 1.0));
    // Never pushes a value further outside the range, never moves an untouched one.
    value = clamp(value, min(old, additionalMinMax.x), max(old, additionalMinMax.y));
    return vec4(floor(value * 255.0 + 0.5) / 255.0);
}
