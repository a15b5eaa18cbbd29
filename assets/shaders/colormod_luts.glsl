// First pass of the colour stage: the low band mixed toward its red-fixed colour by the
// red-fix mask; the alpha is the red-fix mask (the second pass keeps it). The whiten mask and
// table are bound here too, but teeth are whitened in the composite, on the recombined photo:
// in the low band a tooth is mixed with the lips beside it. Both tables are 32 x 1024 cubes
// (red the column, green the row within a slice, blue the slice).
//
// A flush is blood under the skin: it takes green light (and some blue) out of the skin's
// colour, while red light is left almost as it was. The red-fixed colour is therefore the
// colour of the skin around the stroke (the skin the stroke did not paint) at the pixel's own
// light as red light measures it: the flush goes to the skin around it, whether it made the
// skin's hue redder or only deeper, and light and shade (which change every channel alike)
// stay. Skin like the skin around is left as it is, and only where a pixel holds less green
// for its red than that skin does is it mended. Where no skin lies around the stroke, the
// red-fix table takes the redness out instead, turned to the hue it was made for.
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
// Skin varies across a face (a rosier cheek is not a flush): a pixel may lack this share of
// the green the skin around holds for its red; only what it lacks beyond that is mended, so
// the fading edge of a flush goes as its middle does and even skin stays as it is.
const float kSkinVaries = 0.035;

vec3 linearOf(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 encoded(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / 2.2)); }

void main()
{
    vec4 band = texture2D(original, texCoord);
    vec3 colour = band.rgb;
    float fix = texture2D(colorFixMask, texCoord).r;
    if (fix > 0.0) {
        float found;
        vec4 skin = skinAround(original, colorFixMask, texCoord, heightPerWidth(), found);
        if (found > 0.05) {
            vec3 here = linearOf(colour), around = max(linearOf(skin.rgb), vec3(1e-4));
            float light = here.r / around.r;
            float lacking = 1.0 - here.g / max(around.g * light, 1e-4);
            float flushed = max(lacking - kSkinVaries, 0.0) / max(lacking, 1e-4) * smoothstep(kSkinVaries, 2.5 * kSkinVaries, lacking);
            colour = mix(colour, clamp(encoded(around * light), 0.0, 1.0), fix * flushed);
        } else {
            vec3 mended = lookUp(fixLut, colour);
            float flushed = smoothstep(kEvenSkin, 2.5 * kEvenSkin, kTableSkinHue - toHsv(colour).x);
            colour = mix(colour, mended, fix * flushed);
        }
    }
    // The alpha tells the composite how far a redness stroke reaches here.
    gl_FragColor = vec4(colour, fix);
}
