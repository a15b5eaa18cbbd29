// One brush dab on a mask, limited to texels whose photo colour is close to a fixed
// reference colour. Position in the mask from gl_FragCoord, inside the dab from texCoord.
precision highp float;

uniform sampler2D text;           // the mask before this dab (backbuffer)
uniform sampler2D bg;             // the photo reference
uniform vec2 backbufferSize;
uniform float plotRoot;
uniform float colorDifExp;
uniform float colorDifCont;
uniform vec2 additionalMinMax;
uniform vec3 refColor;            // reference colour, 0..1
uniform float plotPower;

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
    float match = colourMatch(texture2D(bg, uv).rgb, refColor);
    float value = old + plotPower * falloff * match;
    value = clamp(value, min(old, additionalMinMax.x), max(old, additionalMinMax.y));
    gl_FragColor = vec4(floor(value * 255.0 + 0.5) / 255.0);
}
