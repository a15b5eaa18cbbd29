// maskrender.glsl for a neutral reshape grid: the same tint, without the grid lookup.
precision highp float;

uniform sampler2D text;      // the mask
uniform vec2 offsetMul;      // value = (mask + offset) * multiplier
uniform vec4 color;          // tint and opacity

varying highp vec2 texCoord;

void main()
{
    float value = (texture2D(text, texCoord).r + offsetMul.x) * offsetMul.y;
    gl_FragColor = vec4(color.rgb, clamp(value, 0.0, 1.0) * color.a);
}
