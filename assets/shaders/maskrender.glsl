// A mask tinted over the photo on the screen, warped by the reshape grid like the photo.
precision highp float;

uniform sampler2D text;      // the mask
uniform sampler2D tmap;      // reshape grid
uniform vec2 tmapSize;
uniform vec2 offsetMul;      // value = (mask + offset) * multiplier
uniform vec4 color;          // tint and opacity

varying highp vec2 texCoord;

#include "lib/grid.glsl"

void main()
{
    float value = (texture2D(text, texCoord + gridOffset(texCoord)).r + offsetMul.x) * offsetMul.y;
    gl_FragColor = vec4(color.rgb, clamp(value, 0.0, 1.0) * color.a);
}
