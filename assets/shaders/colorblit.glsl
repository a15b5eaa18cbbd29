// A picture tinted by a colour (multiplied per channel, alpha included).
precision mediump float;

uniform sampler2D text;
uniform vec4 colorMul;

varying highp vec2 texCoord;

void main()
{
    gl_FragColor = texture2D(text, texCoord) * colorMul;
}
