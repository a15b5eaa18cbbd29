precision highp float;
// One swatch of the palette column: a rounded tab in the swatch's colour. The quad is two
// swatch sizes wide and 1.1 high and hangs half off the right edge of the view, so only
// the tab's rounded left end and its first half show. A swatch with an alpha gets the
// sparkle picture laid over it in that strength (glitter palettes).

uniform sampler2D text;   // sparkle picture, sparkles on black
uniform vec4 color;       // the colour shown, alpha = glitter strength
uniform float genAlpha;   // column fade

varying highp vec2 texCoord;

const vec2 quadSize = vec2(2.0, 1.1);   // in swatch sizes
const float halfHeight = 0.43;          // the tab, in swatch sizes (leaves a gap to the next)
const float radius = 0.24;
const float edge = 0.012;               // anti-aliasing width

float roundedBox(vec2 p, vec2 centre, vec2 halfSize, float r)
{
    vec2 q = abs(p - centre) - halfSize + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main()
{
    vec2 p = texCoord * quadSize;
    vec2 centre = vec2(1.08, 0.55);
    vec2 halfSize = vec2(1.0, halfHeight);
    float d = roundedBox(p, centre, halfSize, radius);

    float body = 1.0 - smoothstep(-edge, edge, d);
    // A soft shadow under the tab, offset down a little.
    float shadow = (1.0 - smoothstep(-0.02, 0.09, roundedBox(p, centre + vec2(0.0, 0.03), halfSize, radius))) * 0.35;

    // Gentle top-to-bottom shading, a faint highlight along the top edge and a darker rim.
    float t = (p.y - (centre.y - halfHeight)) / (2.0 * halfHeight);
    vec3 c = color.rgb * (1.05 - 0.1 * t);
    c = mix(c, vec3(1.0), 0.18 * (1.0 - smoothstep(0.0, 0.1, t)) * body);
    c = mix(c, color.rgb * 0.7, smoothstep(-0.035, -0.005, d));
    c += texture2D(text, p * 0.5).rgb * color.a;

    float alpha = max(body, shadow);
    vec3 rgb = mix(vec3(0.0), c, body / max(alpha, 0.0001));
    gl_FragColor = vec4(rgb, alpha * genAlpha);
}
