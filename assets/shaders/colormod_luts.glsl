// First pass of the colour stage: the low band mixed toward its red-fixed colour by the
// red-fix mask, then toward its whitened colour by the whiten mask; the alpha is the larger
// of the two masks (the second pass keeps it). Both tables are
// 32 x 1024 cubes (red the column, green the row within a slice, blue the slice).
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
    float whiten = texture2D(whitenMask, texCoord).r;
    if (whiten > 0.0) colour = mix(colour, lookUp(whitenLut, colour), whiten);
    // The alpha tells the composite how far a redness or whitening stroke reaches here.
    gl_FragColor = vec4(colour, max(fix, whiten));
}
