/*
 * Routes the HD blur's passes one at a time: level 0's two passes read the source through
 * levelHalfPass, and later passes go to upperLevelPass; the shader is fetched on the first pass.
 */
#include "glhdblurrer.h"

#include "blitter.h"
#include "changedarea.h"
#include "fbo.h"

// The given radius 19 becomes 9.
GLHDBlurrer::GLHDBlurrer(int w, int h, int n, float r)
    : GLBlurrer(w, h, n, static_cast<float>(double(r) * 9.0 / 19.0))
{
}

void GLHDBlurrer::blur(GLuint source, int w, int h)
{
    for (int pass = 0; pass < passCount(); ++pass) blurOnePass(source, w, h, pass);
}

void GLHDBlurrer::blurOnePass(GLuint source, int w, int h, int pass, const ChangedArea* rows)
{
    if (!blurShader) blurShader = fetchShader("assets/shaders/dblurhd.glsl", &blurVecLocation);
    if (!blurShader || pass < 0 || pass >= passCount()) return;
    glDisable(GL_BLEND);
    if (pass >= 2) {
        upperLevelPass(pass);
        return;
    }
    if (pass == 0) prepareSource(source);
    ChangedArea band = rows ? *rows : ChangedArea();
    // Only pass 0 is limited to the rows band, drawing into a copy so the caller's rows stay
    // unchanged.
    levelHalfPass(levels[0], source, w, h, radius, pass == 1, rows && pass == 0 ? &band : nullptr);
}
