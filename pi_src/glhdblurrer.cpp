#include "glhdblurrer.h"

#include "blitter.h"
#include "fbo.h"

GLHDBlurrer::GLHDBlurrer(int w, int h, int n, float r)
    : GLBlurrer(w, h, n, static_cast<float>(double(r) * 9.0 / 19.0))
{
}

void GLHDBlurrer::blur(GLuint source, int w, int h)
{
    blurFirstLevel(source, w, h);
    blurLevelsAbove();
}

void GLHDBlurrer::blurFirstLevel(GLuint source, int w, int h)
{
    if (!blurShader) blurShader = fetchShader("assets/shaders/dblurhd.glsl", &blurVecLocation);
    if (!blurShader || levelCount == 0) return;
    glDisable(GL_BLEND);
    prepareSource(source);
    levelPass(levels[0], source, w, h, radius);
}

void GLHDBlurrer::blurLevelsAbove()
{
    if (!blurShader || levelCount == 0) return;
    glDisable(GL_BLEND);
    blurUpperLevels(1);
}
