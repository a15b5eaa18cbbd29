// Reshape grid, grow/shrink pass: inside the placed square, the displacement saved at the
// start of the stroke plus a radial one around "referencePoint". A positive "plotPower"
// grows (each point shows a point nearer the centre), a negative one shrinks; the
// falloff is shaped by "plotRoot".
precision highp float;

uniform sampler2D text;          // the grid's backup, nearest filtering
uniform vec2 backbufferSize;     // grid size in texels
uniform vec2 referencePoint;     // centre of the square, photo fractions
uniform float plotRoot;
uniform float plotPower;

varying highp vec2 texCoord;

vec2 decodeTexel(vec4 texel)
{
    vec4 b = floor(texel * 255.0 + 0.5);
    return vec2(b.r * 256.0 + b.a, b.b * 256.0 + b.g);
}

vec4 encodeTexel(vec2 n)
{
    n = floor(clamp(n, 0.0, 65535.0) + 0.5);
    vec2 hi = floor(n / 256.0);
    vec2 lo = n - hi * 256.0;
    return vec4(hi.x, lo.y, hi.y, lo.x) / 255.0;
}

float falloff(float root)
{
    float r = min(length(texCoord - 0.5) * 2.0, 1.0);
    return pow(max(0.5 + 0.5 * cos(3.14159265 * r), 0.0), 1.0 / root);
}

void main()
{
    vec2 n = decodeTexel(texture2D(text, gl_FragCoord.xy / backbufferSize));
    vec2 here = gl_FragCoord.xy / backbufferSize;
    // Never past the centre: a full grow would fold the picture over itself.
    float k = clamp(plotPower * falloff(plotRoot), -2.0, 0.95);
    vec2 d = (referencePoint - here) * k;
    gl_FragColor = encodeTexel(n + d * 131070.0);
}
