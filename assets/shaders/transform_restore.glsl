// Reshape grid, restore pass: inside the placed square, the current displacement moved
// toward the neutral value by "plotPower", with a round falloff shaped by "plotRoot".
precision highp float;

uniform sampler2D text;          // the grid's backup, nearest filtering
uniform vec2 backbufferSize;     // grid size in texels
uniform vec2 referencePoint;     // centre of the square, photo fractions
uniform float plotRoot;
uniform float plotPower;

varying highp vec2 texCoord;

const float neutral = 32896.0;   // 0x8080: no displacement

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
    float t = clamp(plotPower * falloff(plotRoot), 0.0, 1.0);
    gl_FragColor = encodeTexel(mix(n, vec2(neutral), t));
}
