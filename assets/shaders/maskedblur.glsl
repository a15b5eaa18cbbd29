// Mixes a band with three ever wider blurs of it by a painted mask: 0 keeps the band
// exactly, 1/3, 2/3 and 1 reach the first, second and third blur.
precision highp float;

uniform sampler2D blurMaps[4];    // the band, then blur levels 0, 1 and 2
uniform sampler2D blurMask;

varying highp vec2 texCoord;

void main()
{
    vec4 band = texture2D(blurMaps[0], texCoord);
    vec3 b1 = texture2D(blurMaps[1], texCoord).rgb;
    vec3 b2 = texture2D(blurMaps[2], texCoord).rgb;
    vec3 b3 = texture2D(blurMaps[3], texCoord).rgb;
    float t = clamp(texture2D(blurMask, texCoord).r, 0.0, 1.0) * 3.0;
    vec3 colour;
    if (t <= 0.0)
        colour = band.rgb;
    else if (t < 1.0)
        colour = mix(band.rgb, b1, t);
    else if (t < 2.0)
        colour = mix(b1, b2, t - 1.0);
    else
        colour = mix(b2, b3, t - 2.0);
    gl_FragColor = vec4(colour, band.a);
}
