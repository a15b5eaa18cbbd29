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

#include "lib/gridpass.glsl"

void main()
{
    vec2 n = decodeTexel(texture2D(text, gl_FragCoord.xy / backbufferSize));
    float t = clamp(plotPower * falloff(plotRoot), 0.0, 1.0);
    gl_FragColor = encodeTexel(mix(n, vec2(neutral), t));
}
