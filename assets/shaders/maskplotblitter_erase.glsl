// One erasing dab on a mask that is neutral at one half: the inner half of the dab returns
// to exactly byte 128, the outer half blends toward it. Position in the mask from
// gl_FragCoord, inside the dab from texCoord.
precision highp float;

uniform sampler2D text;           // the mask before this dab (backbuffer)
uniform vec2 backbufferSize;

varying highp vec2 texCoord;

void main()
{
    float old = floor(texture2D(text, gl_FragCoord.xy / backbufferSize).r * 255.0 + 0.5);
    float reach = 1.0 - smoothstep(0.5, 1.0, length(texCoord * 2.0 - 1.0));
    gl_FragColor = vec4(floor(mix(old, 128.0, reach) + 0.5) / 255.0);
}
