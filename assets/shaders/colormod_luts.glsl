// First pass of the colour stage: the low band mixed toward its red-fixed colour by the
// red-fix mask; the alpha is the red-fix mask (the second pass keeps it). The whiten mask and
// table are bound here too, but teeth are whitened in the composite, on the recombined photo:
// in the low band a tooth is mixed with the lips beside it. Both tables are 32 x 1024 cubes
// (red the column, green the row within a slice, blue the slice).
//
// The red-fix table takes redness out relative to skin of one hue (kTableSkinHue). Faces
// differ (17 to 26 degrees and more), so the colour is looked up turned by the difference
// between that hue and the hue of the skin around the stroke, and turned back after: skin
// like the skin around is left alone, and a flushed blotch goes to the skin around it.
#ifdef GL_OES_standard_derivatives
#extension GL_OES_standard_derivatives : enable
#endif
precision highp float;

uniform sampler2D original;       // the low band
uniform sampler2D colorFixMask;
uniform sampler2D fixLut;
uniform sampler2D whitenMask;
uniform sampler2D whitenLut;

varying highp vec2 texCoord;

#include "lib/lut.glsl"
#include "lib/passaspect.glsl"
#include "lib/skinhue.glsl"

const float kTableSkinHue = 24.0;
const float kEvenSkin = 3.0;   // degrees

void main()
{
    vec4 band = texture2D(original, texCoord);
    vec3 colour = band.rgb;
    float fix = texture2D(colorFixMask, texCoord).r;
    if (fix > 0.0) {
        float skinHue = skinHueAround(original, colorFixMask, texCoord, heightPerWidth(), kTableSkinHue);
        float turn = kTableSkinHue - skinHue;
        vec3 mended = turnHue(lookUp(fixLut, turnHue(colour, turn)), -turn);
        // Skin varies in hue across a face by a few degrees (a rosier cheek is not a flush):
        // only a hue well below the skin's around is mended.
        float flushed = smoothstep(kEvenSkin, 2.5 * kEvenSkin, skinHue - toHsv(colour).x);
        colour = mix(colour, mended, fix * flushed);
    }
    // The alpha tells the composite how far a redness stroke reaches here.
    gl_FragColor = vec4(colour, fix);
}
