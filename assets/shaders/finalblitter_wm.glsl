// The finished photo as finalblitter.glsl draws it, with the trial watermark over it: the
// picture in waterMarkText (premultiplied, repeat wrap) tiled four times down the photo in
// square tiles, laid over at half strength.
precision highp float;

uniform sampler2D text;           // composite (premultiplied)
uniform sampler2D lutTex;         // 32 x 1024 look table
uniform sampler2D tmap;           // reshape grid, 16 bits per axis
uniform sampler2D origText;       // the unedited photo
uniform sampler2D waterMarkText;  // the watermark tile
uniform float tmapStrength;       // 1 shows the edit, 0 the unedited photo
uniform vec2 tmapSize;
uniform vec3 vignetteVec;         // (extent, falloff, strength)
uniform vec2 vignetteOffset;      // centre, 0..1 of the photo
uniform float targetAspect;       // width / height

varying highp vec2 texCoord;

#include "lib/grid.glsl"

#include "lib/lut.glsl"

#include "lib/vignette.glsl"

const float kTilesDown = 4.0;
const float kMarkStrength = 0.5;

void main()
{
    vec4 edit = texture2D(text, texCoord + gridOffset(texCoord));
    vec3 colour = edit.a > 0.0 ? edit.rgb / edit.a : vec3(0.0);
    colour = lookUp(lutTex, colour) * vignette(texCoord);
    vec4 graded = vec4(colour * edit.a, edit.a);
    vec4 photo = mix(texture2D(origText, texCoord), graded, tmapStrength);
    vec4 mark = texture2D(waterMarkText, vec2(texCoord.x * targetAspect, texCoord.y) * kTilesDown) * kMarkStrength;
    gl_FragColor = photo * (1.0 - mark.a) + mark;
}
