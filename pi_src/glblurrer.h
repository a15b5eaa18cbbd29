#pragma once
// A pyramid of separable blurs on the GPU. Level 0 has the size given at construction;
// each further level is three fifths of the one before (integer sizes, at least 1). Every
// level is a horizontal pass into its intermediate target and a vertical pass into its
// result; level 0 reads the source, each further level reads the result of the level
// before with a wider step (radius x (i x i + 1): 1, 2 and 5 times the radius).
//
// The step is in texture coordinates: horizontally a fraction of the source's width,
// vertically scaled by the source's aspect so that both passes step the same number of
// source pixels. The blur shaders never blur narrower than two output texels (sigma), so a
// level is smooth enough for its own size even on small photos, where the step is a
// fraction of a pixel; that keeps the frequency bands faithful when a band is resampled.

#include "platform/gl.h"

class Blitter;
struct ChangedArea;
class Fbo;

struct BlurLevel {
    int index = 0;
    int width = 0;
    int height = 0;
    Fbo* intermediate = nullptr; // owned by the blurrer
    Fbo* result = nullptr;       // owned by the blurrer until taken
    bool resultMade = false;     // (a result taken is not made again)
};

class GLBlurrer {
public:
    GLBlurrer(int width, int height, int levelCount, float radius);
    // The same with no target made yet, for a caller that makes them one at a time
    // (makeNextTarget) before the first blur: each is a large piece of fresh memory.
    struct TargetsLater {};
    GLBlurrer(int width, int height, int levelCount, float radius, TargetsLater);
    // Makes the next target not yet made (level by level, the intermediate first); true
    // once every target is made, with none made by that call.
    bool makeNextTarget();
    virtual ~GLBlurrer();
    GLBlurrer(const GLBlurrer&) = delete;
    GLBlurrer& operator=(const GLBlurrer&) = delete;

    // Blurs a w x h texture through every level. With alpha set, the first call fetches
    // "dblur_alpha.glsl" (taps weighted by their alpha) and that choice is kept.
    void blur(GLuint source, int w, int h, bool alpha);
    // As blur, with level 0's horizontal pass weighting each tap by a separate alpha texture.
    // With area, only the source and alpha inside it changed since the last blur: each pass
    // redraws just what that reaches, and area becomes what the levels' results changed.
    void blurWithAlpha(GLuint source, int w, int h, GLuint alpha, ChangedArea* area = nullptr);
    // blurWithAlpha one pass at a time, for a caller that waits for each pass's drawing
    // before the next: pass 2i is level i's horizontal pass, 2i + 1 its vertical pass
    // (passCount in all); run in order they draw what blurWithAlpha draws.
    int passCount() const { return 2 * levelCount; }
    void blurWithAlphaPass(GLuint source, int w, int h, GLuint alpha, int pass, ChangedArea* area = nullptr);
    // blur (without alpha) one pass at a time, numbered as blurWithAlphaPass's, drawing only
    // the rows of the pass's target inside rows (texture coordinates; a few rows more at
    // its edges): every pass drawn over bands that cover its target before the next pass
    // begins draws the bytes blur draws.
    void blurPassRows(GLuint source, int w, int h, int pass, const ChangedArea& rows);
    // The size of the target a pass draws into.
    int passWidth(int pass) const { return levels[pass / 2].width; }
    int passHeight(int pass) const { return levels[pass / 2].height; }
    // The result of a level; the blurrer forgets it and the caller owns it (null when taken).
    Fbo* takeResult(int level);
    // The result of a level, still owned by the blurrer (null when taken).
    Fbo* result(int level) const;

    // The step of level i in texture coordinates of its source's width.
    float levelStep(int level) const { return radius * float(level * level + 1); }

    Blitter* blurShader = nullptr;
    GLint blurVecLocation = -1;
    Blitter* alphaShader = nullptr;
    GLint alphaBlurVecLocation = -1;
    float radius;
    int width;
    int height;
    int levelCount;
    BlurLevel* levels = nullptr;

protected:
    // Gives a source texture linear filtering and clamp to edge on unit 0.
    static void prepareSource(GLuint source);
    // Fetches a blur shader with sampler "SamplerRGB" on unit 0 and its "blurVec" location.
    static Blitter* fetchShader(const char* path, GLint* blurVecLocation);
    // Both passes of one level from a source texture of sw x sh.
    // area: as in blurWithAlpha (null: the whole level).
    void levelPass(BlurLevel& level, GLuint source, int sw, int sh, float step, ChangedArea* area = nullptr);
    // One of them: the horizontal pass into the level's intermediate, or the vertical pass
    // from it into the level's result.
    void levelHalfPass(BlurLevel& level, GLuint source, int sw, int sh, float step, bool vertical,
                       ChangedArea* area = nullptr);
    // Level i's pass of passCount's numbering for i >= 1, from the level below.
    void upperLevelPass(int pass, ChangedArea* area = nullptr);
    // Levels from..levelCount-1, each from the result of the level before.
    void blurUpperLevels(int from, ChangedArea* area = nullptr);
};
