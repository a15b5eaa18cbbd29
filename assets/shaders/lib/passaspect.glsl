// The height per width of the target a full-target pass draws, from the texel steps of its
// texture coordinates (the pass covers the whole target); 1 where derivatives are missing.
// Needs: varying texCoord and, at the top of the shader, the GL_OES_standard_derivatives
// extension enabled where there is one.

float heightPerWidth()
{
#ifdef GL_OES_standard_derivatives
    return abs(dFdx(texCoord.x)) / max(abs(dFdy(texCoord.y)), 1e-6);
#else
    return 1.0;
#endif
}
