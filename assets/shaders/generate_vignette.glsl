// The vignette alone, as a grey multiplier (white where the photo is untouched).
precision highp float;

uniform vec3 vignetteVec;      // (extent, falloff, strength)
uniform vec2 vignetteOffset;   // centre, 0..1 of the photo
uniform float targetAspect;    // width / height

varying highp vec2 texCoord;

#include "lib/vignette.glsl"

void main()
{
    gl_FragColor = vec4(vec3(vignette(texCoord)), 1.0);
}
