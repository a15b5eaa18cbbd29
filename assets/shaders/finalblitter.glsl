// The finished photo: the composite warped by the reshape grid, graded by the look
// table, darkened by the vignette, and faded against the unedited photo.
precision highp float;

uniform sampler2D text;        // composite (premultiplied)
uniform sampler2D lutTex;      // 32 x 1024 look table
uniform sampler2D tmap;        // reshape grid, 16 bits per axis
uniform sampler2D origText;    // the unedited photo
uniform float tmapStrength;    // 1 shows the edit, 0 the unedited photo
uniform vec2 tmapSize;
uniform vec3 vignetteVec;      // (extent, falloff, strength)
uniform vec2 vignetteOffset;   // centre, 0..1 of the photo
uniform float targetAspect;    // width / height

varying highp vec2 texCoord;

// Displacement of one grid texel, a fraction of the photo; 0x8080 on both axes is neutral.
vec2 decodeTexel(vec2 cell)
{
    vec4 b = floor(texture2D(tmap, (cell + 0.5) / tmapSize) * 255.0 + 0.5);
    return (vec2(b.r * 256.0 + b.a, b.b * 256.0 + b.g) - 32896.0) / 131070.0;
}

// The 16-bit values cannot be filtered byte by byte: decode four texels, then interpolate.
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

vec3 applyLut(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    float b = c.b * 31.0;
    float b0 = floor(b);
    float b1 = min(b0 + 1.0, 31.0);
    float x = (c.r * 31.0 + 0.5) / 32.0;
    float g = c.g * 31.0 + 0.5;
    vec3 s0 = texture2D(lutTex, vec2(x, (b0 * 32.0 + g) / 1024.0)).rgb;
    vec3 s1 = texture2D(lutTex, vec2(x, (b1 * 32.0 + g) / 1024.0)).rgb;
    return mix(s0, s1, b - b0);
}

float vignette(vec2 uv)
{
    vec2 d = (uv - vignetteOffset) * vec2(targetAspect, 1.0) / max(targetAspect, 1.0);
    float r = length(d) * 1.41421356;
    float inner = 1.0 - 0.6 * vignetteVec.x;
    float t = smoothstep(0.0, 1.0, clamp((r - inner) / (1.7 - inner), 0.0, 1.0));
    return 1.0 - vignetteVec.z * 0.85 * pow(t, 4.5 / vignetteVec.y);
}

void main()
{
    vec4 edit = texture2D(text, texCoord + gridOffset(texCoord));
    vec3 colour = edit.a > 0.0 ? edit.rgb / edit.a : vec3(0.0);
    colour = applyLut(colour) * vignette(texCoord);
    vec4 graded = vec4(colour * edit.a, edit.a);
    gl_FragColor = mix(texture2D(origText, texCoord), graded, tmapStrength);
}
