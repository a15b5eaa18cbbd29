// A band with its edit mask as alpha: the band's colour, present where the mask is not set.
precision highp float;

uniform sampler2D original;
uniform sampler2D mask;

varying highp vec2 texCoord;

void main()
{
    gl_FragColor = vec4(texture2D(original, texCoord).rgb, 1.0 - texture2D(mask, texCoord).r);
}
