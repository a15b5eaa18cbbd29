// The export's "Local Color Adjustments" layer, blended with soft light: the colour canvas
// and the hue/saturation canvas folded into one soft-light layer. For each channel it holds
// the blend value that takes the colour stage's colour before the canvases (b) to its
// colour after them (t): soft light reaches from b * b (blend 0) through b (blend 0.5) to
// its lift of b (blend 1); beyond that the nearest end. Warped by the reshape grid.
precision highp float;

uniform sampler2D text;          // the colour stage's first pass
uniform sampler2D tmap;
uniform vec2 tmapSize;

varying highp vec2 texCoord;

#include "lib/stagecoord.glsl"

#include "lib/colorstage.glsl"

void main()
{
    vec2 uv = stageCoord(texCoord);
    vec3 b = toneStep(clamp(texture2D(text, uv).rgb, 0.0, 1.0), uv);
    vec3 t = canvasStep(b, uv);
    vec3 darkening = 0.5 - 0.5 * (b - t) / max(b * (1.0 - b), 1e-5);
    vec3 lightening = 0.5 + 0.5 * (t - b) / max(softLightLift(b) - b, 1e-5);
    vec3 blend = mix(lightening, darkening, step(t, b));
    gl_FragColor = vec4(clamp(blend, 0.0, 1.0), 1.0);
}
