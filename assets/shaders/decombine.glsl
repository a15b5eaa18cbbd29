// Frequency separation: the detail of "text" over its low-pass version "text2".
// Encoding, per colour channel: d = text - text2 (-1..1, never clipped) is written as the
// byte round(128 + 127 d), so byte 128 is "no detail"; readers decode d = (t * 255 - 128) / 127
// from a sampled value t (the encoding is affine, so linear filtering is fine). Alpha is 1.
precision highp float;

uniform sampler2D text;           // the sharper texture
uniform sampler2D text2;          // its low-pass version

varying highp vec2 texCoord;

void main()
{
    vec3 d = texture2D(text, texCoord).rgb - texture2D(text2, texCoord).rgb;
    gl_FragColor = vec4(clamp(floor(128.0 + 127.0 * d + 0.5), 1.0, 255.0) / 255.0, 1.0);
}
