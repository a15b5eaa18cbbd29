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

#include "lib/gridpass.glsl"

void main()
{
    vec2 n = decodeTexel(texture2D(text, gl_FragCoord.xy / backbufferSize));
    gl_FragColor = encodeTexel(n + moveTo * 131070.0 * falloff(plotRoot));
}
