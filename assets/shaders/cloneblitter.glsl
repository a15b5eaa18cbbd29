// Clone pass: inside the placed square, each destination texel takes the source texel
// displaced by "cloneOffset". The source is the band's snapshot, so outside the round
// area (and across its soft edge) the band keeps its own pixels from that snapshot.
precision highp float;

uniform sampler2D text;          // the band's snapshot, nearest filtering
uniform vec2 backbufferSize;     // destination size in texels
uniform vec2 cloneOffset;        // source minus destination, texture coordinates

varying highp vec2 texCoord;

void main()
{
    vec2 here = gl_FragCoord.xy / backbufferSize;
    vec4 own = texture2D(text, here);
    vec4 cloned = texture2D(text, here + cloneOffset);
    // Full copy over the inner two thirds of the radius, a smooth edge beyond.
    float r = length(texCoord - 0.5) * 2.0;
    float w = 1.0 - smoothstep(0.66, 1.0, r);
    gl_FragColor = mix(own, cloned, w);
}
