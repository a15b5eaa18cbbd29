// Lays a colour over a canvas in proportion to a mask. Works in whole bytes so that the
// neutral colour (0.5, 0.5, 0.5, 0) lands on exactly (128, 128, 128, 0).
precision highp float;

uniform sampler2D text;           // the canvas before the pass (backbuffer)
uniform sampler2D mask;
uniform vec4 copyColor;

varying highp vec2 texCoord;

void main()
{
    vec4 old = floor(texture2D(text, texCoord) * 255.0 + 0.5);
    vec4 paint = floor(clamp(copyColor, 0.0, 1.0) * 255.0 + 0.5);
    float amount = texture2D(mask, texCoord).r;
    gl_FragColor = floor(mix(old, paint, amount) + 0.5) / 255.0;
}
