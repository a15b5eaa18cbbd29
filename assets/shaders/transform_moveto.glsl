// Reshape grid, move pass: inside the placed square, the displacement saved at the start
// of the stroke plus the move ("moveTo", the negated finger travel in photo fractions),
// weighted by a round falloff shaped by "plotRoot".
precision highp float;

uniform sampler2D text;          // the grid's backup, nearest filtering
uniform vec2 backbufferSize;     // grid size in texels
uniform vec2 referencePoint;     // centre of the square, photo fractions
uniform float plotRoot;
uniform vec2 moveTo;

varying highp vec2 texCoord;

// Grid texel <-> 16-bit values: x = R * 256 + A, y = B * 256 + G.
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

// 1 at the square's centre, 0 at its inscribed circle and beyond.
float falloff(float root)
{
    float r = min(length(texCoord - 0.5) * 2.0, 1.0);
    return pow(max(0.5 + 0.5 * cos(3.14159265 * r), 0.0), 1.0 / root);
}

void main()
{
    vec2 n = decodeTexel(texture2D(text, gl_FragCoord.xy / backbufferSize));
    gl_FragColor = encodeTexel(n + moveTo * 131070.0 * falloff(plotRoot));
}
