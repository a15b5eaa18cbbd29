// First pass of the colour stage: the low band mixed toward its red-fixed colour by the
// red-fix mask, then toward its whitened colour by the whiten mask. Both tables are
// 32 x 1024 cubes (red the column, green the row within a slice, blue the slice).
precision highp float;

uniform sampler2D original;       // the low band
uniform sampler2D colorFixMask;
uniform sampler2D fixLut;
uniform sampler2D whitenMask;
uniform sampler2D whitenLut;

varying highp vec2 texCoord;

vec3 lookUp(sampler2D table, vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    float b = c.b * 31.0;
    float b0 = floor(b);
    float b1 = min(b0 + 1.0, 31.0);
    float x = (c.r * 31.0 + 0.5) / 32.0;
    float g = c.g * 31.0 + 0.5;
    vec3 s0 = texture2D(table, vec2(x, (b0 * 32.0 + g) / 1024.0)).rgb;
    vec3 s1 = texture2D(table, vec2(x, (b1 * 32.0 + g) / 1024.0)).rgb;
    return mix(s0, s1, b - b0);
}

void main()
{
    vec4 band = texture2D(original, texCoord);
    vec3 colour = band.rgb;
    float fix = texture2D(colorFixMask, texCoord).r;
    if (fix > 0.0) colour = mix(colour, lookUp(fixLut, colour), fix);
    float whiten = texture2D(whitenMask, texCoord).r;
    if (whiten > 0.0) colour = mix(colour, lookUp(whitenLut, colour), whiten);
    gl_FragColor = vec4(colour, band.a);
}
