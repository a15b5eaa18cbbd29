// One brush dab on a mask, limited to texels whose photo colour is close to the photo's
// colour at the dab centre.
precision highp float;

uniform sampler2D text;           // the mask before this dab (backbuffer)
uniform sampler2D bg;             // the photo reference
uniform vec2 backbufferSize;      // mask size in texels
uniform float plotRoot;           // falloff: 1 parabolic, below 1 flatter, above 1 pointed
uniform float colorDifExp;        // how fast the dab fades with colour difference (negative)
uniform float colorDifCont;       // contrast of that fade: below 0 softer, above 0 harder
uniform float colorDifLight;     // 1: light counts fully in the colour match
uniform float plotAdds;          // 1: a dab adds; 0: the stronger of mask and dab stays
uniform vec2 additionalMinMax;    // the range painted values are kept in
uniform vec2 referencePoint;      // dab centre in texture coordinates of the photo
uniform float plotPower;          // strength; negative takes away

varying highp vec2 texCoord;

#include "lib/maskdab.glsl"

void main()
{
    gl_FragColor = dab(texture2D(bg, referencePoint).rgb);
}
