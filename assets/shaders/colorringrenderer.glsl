precision highp float;
// The colour ring's panel: the photo around the picked point, seen through the swatch grid.
// The grid has 7 columns across the panel and 5 of its 25 rows down it, scrolled by
// baseOffset (in panel sizes) and wrapping around. The first two columns hold the neutral
// grey: there the photo shows as it is. The other five hold one colour per row and are
// drawn as one band: the photo recoloured with that colour (its shading kept), with a
// plain chip of the colour at the band's left end.

uniform sampler2D text;         // the edited photo
uniform sampler2D pickTexture;  // the 7 x 25 swatches, nearest filtering
uniform vec2 baseOffset;        // scroll offset, panel sizes
uniform float genAlpha;         // fade
uniform vec2 scale;             // photo area under the panel, in normalised photo units
uniform vec2 pickingOffset;     // photo point under the panel centre, normalised

varying highp vec2 texCoord;

const vec3 panelColor = vec3(39.0, 42.0, 49.0) / 255.0;
const float halfGap = 0.006;    // half the gap between tiles, in panel sizes
const float radius = 0.02;      // tile corner radius
const float edge = 0.0025;      // anti-aliasing width
const float rowHeight = 0.2;    // 5 rows per panel

// Signed distance to a rounded box (negative inside).
float roundedBox(vec2 p, vec2 centre, vec2 halfSize, float r)
{
    vec2 q = abs(p - centre) - halfSize + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float coverage(float distance)
{
    return 1.0 - smoothstep(-edge, edge, distance);
}

// The photo's shading in the colour c: an overlay of c by the photo's luminance.
vec3 recolour(vec3 photo, vec3 c)
{
    float l = dot(photo, vec3(0.299, 0.587, 0.114));
    vec3 dark = 2.0 * l * c;
    vec3 light = 1.0 - 2.0 * (1.0 - l) * (1.0 - c);
    return mix(dark, light, step(0.5, l));
}

void main()
{
    vec2 uv = texCoord;

    // The photo under this point, panel colour beyond the photo's edges.
    vec2 photoPoint = pickingOffset + (uv - 0.5) * scale;
    vec3 photo = texture2D(text, photoPoint).rgb;
    vec2 inside = step(vec2(0.0), photoPoint) * step(photoPoint, vec2(1.0));
    photo = mix(panelColor * 0.8, photo, inside.x * inside.y);

    // The swatch under this point, found as the pick finds it.
    float x = fract(uv.x + baseOffset.x);
    float rows = (uv.y + baseOffset.y) / rowHeight;
    float row = mod(floor(rows), 25.0);
    float column = floor(x * 7.0);
    vec3 swatch = texture2D(pickTexture, vec2((column + 0.5) / 7.0, (row + 0.5) / 25.0)).rgb;

    // Position inside this row's tiles, in panel sizes.
    vec2 p = vec2(x, fract(rows) * rowHeight);
    vec3 colour;
    float tile;
    if (column < 2.0) {
        tile = coverage(roundedBox(p, vec2(1.0 / 7.0, 0.1), vec2(1.0 / 7.0 - halfGap, 0.1 - halfGap), radius));
        colour = photo;
    } else {
        tile = coverage(roundedBox(p, vec2(9.0 / 14.0, 0.1), vec2(5.0 / 14.0 - halfGap, 0.1 - halfGap), radius));
        colour = recolour(photo, swatch);
        // The plain colour as a round chip with a light rim.
        float d = length(p - vec2(2.5 / 7.0, 0.1));
        float chip = coverage(d - 0.052);
        float rim = coverage(d - 0.06) - chip;
        colour = mix(colour, vec3(0.95), rim * 0.9);
        colour = mix(colour, swatch, chip);
    }

    gl_FragColor = vec4(mix(panelColor, colour, tile), genAlpha);
}
