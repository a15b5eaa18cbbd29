// The glitter: the tiled sparkle texture where the glitter mask is set. Needs the uniform
// glitterSize (tile repeats across the width and height) declared before it.
uniform sampler2D glitterTexture;   // sparkles on black, repeating
uniform sampler2D glitterMask;      // where the sparkles show

vec3 sparkleAt(vec2 uv)
{
    return texture2D(glitterTexture, uv * glitterSize).rgb * texture2D(glitterMask, uv).r;
}
