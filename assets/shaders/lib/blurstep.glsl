// The step between the taps of a one-direction blur: blurVec, but never so small that the
// blur is narrower than MIN_SIGMA output texels, so that a level smaller than its source is
// not aliased. Needs: #define SIGMA_STEPS and MIN_SIGMA; uniform vec2 blurVec; varying
// texCoord; and, at the top of the shader, the GL_OES_standard_derivatives extension
// enabled where there is one.

vec2 tapStep()
{
    float len = length(blurVec);
#ifdef GL_OES_standard_derivatives
    if (len > 0.0) {
        vec2 dir = blurVec / len;
        float texel = length(dir * vec2(abs(dFdx(texCoord.x)), abs(dFdy(texCoord.y))));
        return dir * max(len, MIN_SIGMA / SIGMA_STEPS * texel);
    }
#endif
    return blurVec;
}
