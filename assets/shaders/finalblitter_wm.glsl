// The finished photo as finalblitter.glsl draws it, with the trial watermark over it: the
// picture in waterMarkText (premultiplied, repeat wrap) tiled four times down the photo in
// square tiles, laid over at half strength.
precision highp float;

uniform sampler2D waterMarkText;  // the watermark tile

varying highp vec2 texCoord;

#include "lib/finishedphoto.glsl"

const float kTilesDown = 4.0;
const float kMarkStrength = 0.5;

void main()
{
    vec4 photo = finishedPhoto(texCoord);
    vec4 mark = texture2D(waterMarkText, vec2(texCoord.x * targetAspect, texCoord.y) * kTilesDown) * kMarkStrength;
    gl_FragColor = photo * (1.0 - mark.a) + mark;
#ifdef OPAQUE
    gl_FragColor.a = 1.0;   // the screen
#endif
}
