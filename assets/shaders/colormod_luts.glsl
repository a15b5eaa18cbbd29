// First pass of the colour stage: the low band mixed toward its red-fixed colour by the
// red-fix mask; the alpha is the red-fix mask (the second pass keeps it). The whiten mask and
// table are bound here too, but teeth are whitened in the composite, on the recombined photo:
// in the low band a tooth is mixed with the lips beside it. Both tables are 32 x 1024 cubes
// (red the column, green the row within a slice, blue the slice).
precision highp float;

uniform sampler2D original;       // the low band
uniform sampler2D colorFixMask;
uniform sampler2D fixLut;
uniform sampler2D whitenMask;
uniform sampler2D whitenLut;

varying highp vec2 texCoord;

#include "lib/lut.glsl"

void main()
{
    vec4 band = texture2D(original, texCoord);
    vec3 colour = band.rgb;
    float fix = texture2D(colorFixMask, texCoord).r;
    if (fix > 0.0) colour = mix(colour, lookUp(fixLut, colour), fix);
    // The alpha tells the composite how far a redness stroke reaches here.
    gl_FragColor = vec4(colour, fix);
}
