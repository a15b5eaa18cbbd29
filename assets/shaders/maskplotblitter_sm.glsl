// One brush dab on a mask, limited to texels whose photo colour is close to a fixed
// reference colour.
precision highp float;

uniform sampler2D text;           // the mask before this dab (backbuffer)
uniform sampler2D bg;             // the photo reference
uniform vec2 backbufferSize;
uniform float plotRoot;
uniform float colorDifExp;
uniform float colorDifCont;
uniform float colorDifLight;     // 1: light counts fully in the colour match
uniform float plotAdds;          // 1: a dab adds; 0: the stronger of mask and dab stays
uniform vec2 additionalMinMax;
uniform vec3 refColor;            // reference colour, 0..1
uniform float plotPower;

varying highp vec2 texCoord;

#include "lib/maskdab.glsl"

void main()
{
    gl_FragColor = dab(refColor);
}
