// A copy that exchanges red and blue: render targets keep B, G, R, A in their CPU bytes,
// so a target drawn through this one reads back as R, G, B, A.
precision highp float;
varying highp vec2 texCoord;
uniform sampler2D text;

void main()
{
    gl_FragColor = texture2D(text, texCoord).bgra;
}
