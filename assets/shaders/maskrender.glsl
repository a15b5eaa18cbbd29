// A mask tinted over the photo on the screen, warped by the reshape grid like the photo.
precision highp float;

uniform sampler2D text;      // the mask
uniform sampler2D tmap;      // reshape grid
uniform vec2 tmapSize;
uniform vec2 offsetMul;      // value = (mask + offset) * multiplier
uniform vec4 color;          // tint and opacity

varying highp vec2 texCoord;

vec2 decodeTexel(vec2 cell)
{
    vec4 b = floor(texture2D(tmap, (cell + 0.5) / tmapSize) * 255.0 + 0.5);
    return (vec2(b.r * 256.0 + b.a, b.b * 256.0 + b.g) - 32896.0) / 131070.0;
}

vec2 gridOffset(vec2 uv)
{
    vec2 p = uv * tmapSize - 0.5;
    vec2 f = fract(p);
    vec2 c0 = clamp(floor(p), vec2(0.0), tmapSize - 1.0);
    vec2 c1 = clamp(floor(p) + 1.0, vec2(0.0), tmapSize - 1.0);
    vec2 top = mix(decodeTexel(c0), decodeTexel(vec2(c1.x, c0.y)), f.x);
    vec2 bottom = mix(decodeTexel(vec2(c0.x, c1.y)), decodeTexel(c1), f.x);
    return mix(top, bottom, f.y);
}

void main()
{
    float value = (texture2D(text, texCoord + gridOffset(texCoord)).r + offsetMul.x) * offsetMul.y;
    gl_FragColor = vec4(color.rgb, clamp(value, 0.0, 1.0) * color.a);
}
