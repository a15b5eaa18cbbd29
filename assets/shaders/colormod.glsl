// Second pass of the colour stage (lib/colorstage.glsl): brightness and saturation by their
// masks, then the colour canvas and the hue/saturation canvas.
precision highp float;

uniform sampler2D original;       // output of the first pass

varying highp vec2 texCoord;

#include "lib/colorstage.glsl"

void main()
{
    vec4 band = texture2D(original, texCoord);
    gl_FragColor = vec4(canvasStep(toneStep(clamp(band.rgb, 0.0, 1.0), texCoord), texCoord), band.a);
}
