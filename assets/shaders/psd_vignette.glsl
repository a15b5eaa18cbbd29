// The export's "Vignette" layer, multiplied over the look: the vignette as a grey multiplier
// (white where the photo is untouched), darkened further where the document above the look
// is brighter than the finished photo by more than 2 levels. Soft light darkens a base b no
// further than b * b, so a near-white channel that a lookup of the document took up (a
// redness or vibrance lookup on a bright cheek) stays too light; this layer takes it down
// to the finished photo. The document is composed as a reader does (lib/document.glsl), the
// look's table applied as its lookup layer applies it; the finished photo as
// lib/finishedphoto.glsl draws it. The vignette lies over the photo unwarped, the document's
// inputs are read through the reshape grid. The variant compiled with UNEDITED, for pixels
// no edit reached, is the vignette alone.
precision highp float;

uniform sampler2D tmap;
uniform vec2 tmapSize;
uniform sampler2D lutTex;       // the look's table
uniform sampler2D identityLut;  // the table that maps every colour to itself, sampled alike
uniform vec3 vignetteVec;       // (extent, falloff, strength)
uniform vec2 vignetteOffset;    // centre, 0..1 of the photo
uniform float targetAspect;     // width / height

#include "lib/stagecoord.glsl"

#include "lib/document.glsl"

#include "lib/vignette.glsl"

void main()
{
#ifdef UNEDITED
    gl_FragColor = vec4(vec3(vignette(stagePoint())), 1.0);
    return;
#endif
    vec2 uv = stageCoord(stagePoint());
    vec3 blended;
    localColorLayer(uv, blended);
    vec3 document = lookUpTetrahedralIn(lutTex, 0.0, 1.0, clamp(blended + stored(additiveLayer(uv, blended)), 0.0, 1.0));
    vec3 photo = clamp(texture2D(composite, uv).rgb + residualAt(uv), 0.0, 1.0);
    vec3 finished = clamp(photo + lookUp(lutTex, photo) - lookUp(identityLut, photo), 0.0, 1.0);
    vec3 excess = document - finished;
    vec3 darken = mix(vec3(1.0), clamp(finished / max(document, 1e-4), 0.0, 1.0), step(2.0 / 255.0, excess));
    gl_FragColor = vec4(vignette(stagePoint()) * darken, 1.0);
}
