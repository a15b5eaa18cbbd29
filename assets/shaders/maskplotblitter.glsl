// One brush dab on a mask, limited to texels whose photo colour is close to the photo's
// colour at the dab centre. The quad covers the dab's square; the texel being written is
// found from gl_FragCoord, the position inside the dab from texCoord.
precision highp float;

uniform sampler2D text;           // the mask before this dab (backbuffer)
uniform sampler2D bg;             // the photo reference
uniform vec2 backbufferSize;      // mask size in texels
uniform float plotRoot;           // falloff: 1 parabolic, below 1 flatter, above 1 pointed
uniform float colorDifExp;        // how fast the dab fades with colour difference (negative)
uniform float colorDifCont;       // contrast of that fade: below 0 softer, above 0 harder
uniform vec2 additionalMinMax;    // the range painted values are kept in
uniform vec2 referencePoint;      // dab centre in texture coordinates of the photo
uniform float plotPower;          // strength; negative takes away

varying highp vec2 texCoord;

float colourMatch(vec3 here, vec3 reference)
{
    float match = exp(colorDifExp * 4.0 * length(here - reference));
    return pow(match, exp2(colorDifCont));
}

void main()
{
    vec2 uv = gl_FragCoord.xy / backbufferSize;
    float old = texture2D(text, uv).r;
    vec2 local = texCoord * 2.0 - 1.0;
    float falloff = pow(clamp(1.0 - dot(local, local), 0.0, 1.0), plotRoot);
    float match = colourMatch(texture2D(bg, uv).rgb, texture2D(bg, referencePoint).rgb);
    float value = old + plotPower * falloff * match;
    // Never pushes a value further outside the range, never moves an untouched one.
    value = clamp(value, min(old, additionalMinMax.x), max(old, additionalMinMax.y));
    gl_FragColor = vec4(floor(value * 255.0 + 0.5) / 255.0);
}
