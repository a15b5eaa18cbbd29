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

#include "lib/gridpass.glsl"

void main()
{
    vec2 n = decodeTexel(texture2D(text, gl_FragCoord.xy / backbufferSize));
    vec2 here = gl_FragCoord.xy / backbufferSize;
    // Never past the centre: a full grow would fold the picture over itself.
    float k = clamp(plotPower * falloff(plotRoot), -2.0, 0.95);
    vec2 d = (referencePoint - here) * k;
    gl_FragColor = encodeTexel(n + d * 131070.0);
}
