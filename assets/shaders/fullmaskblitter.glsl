// Adds another mask, scaled by copyPower, into this one (kept in 0..1).
precision highp float;

uniform sampler2D text;           // this mask before the pass (backbuffer)
uniform sampler2D mask;           // the other mask
uniform float copyPower;
// Where the backbuffer lies in this mask, in its texture coordinates: its first texel's
// corner (xy) and its size (zw); (0, 0, 1, 1) when it holds the whole mask.
uniform vec4 textArea;

varying highp vec2 texCoord;

void main()
{
    float value = texture2D(text, (texCoord - textArea.xy) / textArea.zw).r + copyPower * texture2D(mask, texCoord).r;
    gl_FragColor = vec4(floor(clamp(value, 0.0, 1.0) * 255.0 + 0.5) / 255.0);
}
