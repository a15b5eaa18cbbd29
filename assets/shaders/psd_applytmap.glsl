// An export layer: a picture warped by the reshape grid like the finished photo.
precision highp float;

uniform sampler2D text;
uniform sampler2D tmap;
uniform vec2 tmapSize;

varying highp vec2 texCoord;

#include "lib/stagecoord.glsl"

void main()
{
    gl_FragColor = texture2D(text, stageCoord(texCoord));
}
