// The finished photo (lib/finishedphoto.glsl) as it is shown and saved.
precision highp float;

varying highp vec2 texCoord;

#include "lib/finishedphoto.glsl"

void main()
{
    gl_FragColor = finishedPhoto(texCoord);
#ifdef OPAQUE
    gl_FragColor.a = 1.0;   // the screen
#endif
}
