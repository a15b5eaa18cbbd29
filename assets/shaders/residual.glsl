// What the 8-bit bands cannot hold of the photo: the photo minus the composite its untouched
// bands make, in levels, stored as the byte 128 + difference (clamped to 0..255). The
// finished photo adds it back (lib/finishedphoto.glsl), so untouched pixels stay as they were.
// The alpha keeps the fine band's green at load: where heal or clone has since drawn into the
// fine band, it differs, and the residual of what was there is not added.
precision highp float;

uniform sampler2D text;    // the photo
uniform sampler2D text2;   // the untouched composite, same size
uniform sampler2D fineBand; // the untouched fine detail band, same size

varying highp vec2 texCoord;

void main()
{
    vec3 d = (texture2D(text, texCoord).rgb - texture2D(text2, texCoord).rgb) * 255.0;
    gl_FragColor = vec4(clamp(floor(128.0 + d + 0.5), 0.0, 255.0) / 255.0, texture2D(fineBand, texCoord).g);
}
