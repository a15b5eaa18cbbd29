// Blends the look tables: the current look fading to the next, over the base table.
precision highp float;

uniform sampler2D text;      // base table
uniform sampler2D text2;     // current look
uniform sampler2D text2_2;   // next look (the current one when no change is under way)
uniform float power;         // how much of the look applies over the base
uniform float fill_light;    // shadow lift
uniform float lut2blend;     // how far the next look has replaced the current one

varying highp vec2 texCoord;

void main()
{
    vec3 base = texture2D(text, texCoord).rgb;
    vec3 look = mix(texture2D(text2, texCoord).rgb, texture2D(text2_2, texCoord).rgb, lut2blend);
    vec3 c = mix(base, look, power);
    c += fill_light * (1.0 - c) * (1.0 - c) * 0.5;
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
