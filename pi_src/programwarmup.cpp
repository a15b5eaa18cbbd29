#include "programwarmup.h"
#include "AppLog.h"

#include "affine2d.h"
#include "blitter.h"
#include "PhotoSideLimit.h"
#include "eglcontext.h"
#include "imagefile.h"
#include "platform/platform.h"
#include "platform/gl.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace {

// A texture a program samples, as the engine binds it: the sampler's unit, its filtering
// (minifying and magnifying: L linear, N nearest), its wrapping (C clamped to the edge, R
// repeated) and whether its width and height are powers of two (P) or not (n). The photo's
// bands, masks and canvases are not (a uniform mask keeps the shape of its full size, see
// Fbo::makeUniform); the look tables (32 x 1024), the glitter and the palettes are.
struct Input {
    const char* sampler;
    int unit;
    const char* shape;   // "LLCC:nn": minifying, magnifying, wrap S, wrap T : width, height
};

struct Program {
    const char* path;      // null: the plain copy shader
    const char* prelude;   // the variant's defines
    int blend;             // Blitter::BlendMode
    std::vector<Input> inputs;
    // Drawn on the window too, whose target has a depth and stencil buffer beside its
    // colour: the renderer compiles a program for that target apart from the others.
    bool onScreen = false;
};

// The ring drawn around the brush (HelperBlitters), which has no file.
constexpr const char* kBrushRing = "brush ring";

// What a session draws, each program with the states it is drawn with, the tools' first:
// the workers start when the window shows, and an opening builds its own programs while
// they are at the tools'.
const std::vector<Program>& programs()
{
    static const std::vector<Program> list = {
        // A stroke's end where a tool paints the finishing (Clarity, Teeth, the colour
        // tools): the largest program of all, first.
        {"assets/shaders/skintoolcombiner_finishing.glsl", "", Blitter::BlendOff,
         {{"hd1", 0, "LLCC:nn"}, {"hd2", 1, "LLCC:nn"}, {"hd2_mask", 2, "LLCC:nn"}, {"ld", 3, "LLCC:nn"},
          {"clarityMask", 4, "LLCC:nn"}, {"whitenMask", 5, "LLCC:nn"}, {"whitenLut", 6, "LLCC:PP"},
          {"hueSatCanvas", 7, "LLCC:nn"}}},
        // A mask's stroke: its dabs, the overlay over the screen, the brush's ring, the
        // copies of the mask a stroke keeps for its undo.
        {"assets/shaders/maskplotblitter.glsl", "", Blitter::BlendOff, {{"text", 0, "NNCC:nn"}, {"bg", 1, "LLCC:nn"}}},
        {"assets/shaders/maskrender_over.glsl", "#define UNWARPED\n", Blitter::BlendOff,
         {{"text", 0, "LLCC:nn"}, {"under", 2, "NNCC:nn"}}, true},
        {"assets/shaders/maskrender_unwarped.glsl", "", Blitter::BlendAlpha, {{"text", 0, "LLCC:nn"}}, true},
        {kBrushRing, "", Blitter::BlendAlpha, {}, true},
        {nullptr, "", Blitter::BlendOff, {{"text", 0, "NNCC:nn"}}, true},
        {nullptr, "", Blitter::BlendOff, {{"text", 0, "LNCC:nn"}}},
        {"assets/shaders/fullmaskblitter.glsl", "", Blitter::BlendOff, {{"text", 0, "NNCC:nn"}, {"mask", 1, "NNCC:nn"}}},
        {nullptr, "", Blitter::BlendOff, {{"text", 0, "LLCC:nn"}}, true},
        // Smooth's mixing of the blurs, the blurs of its masks; the glitter; the palette of
        // Lip color and its canvas; Move's grid and the screen's photo through it.
        {"assets/shaders/maskedblur.glsl", "", Blitter::BlendOff,
         {{"blurMaps[0]", 0, "LLCC:nn"}, {"blurMaps[1]", 1, "LLCC:nn"}, {"blurMaps[2]", 2, "LLCC:nn"},
          {"blurMaps[3]", 3, "LLCC:nn"}, {"blurMask", 4, "LLCC:nn"}}},
        {"assets/shaders/dblur_sepalpha.glsl", "", Blitter::BlendOff,
         {{"SamplerRGB", 0, "LLCC:nn"}, {"AlphaRGB", 1, "LLCC:nn"}}},
        {"assets/shaders/dblur_alpha.glsl", "", Blitter::BlendOff, {{"SamplerRGB", 0, "LLCC:nn"}}},
        {"assets/shaders/skintoolsparkle.glsl", "", Blitter::BlendAdditive,
         {{"glitterTexture", 0, "LLRR:PP"}, {"glitterMask", 1, "LLCC:nn"}}},
        {"assets/shaders/colorpicker_staticrenderer.glsl", "", Blitter::BlendAlpha, {{"text", 0, "LLRR:PP"}}, true},
        {"assets/shaders/fullcanvasblitter.glsl", "", Blitter::BlendOff, {{"text", 0, "NNCC:nn"}, {"mask", 1, "NNCC:nn"}}},
        {"assets/shaders/transform_moveto.glsl", "", Blitter::BlendOff, {{"text", 0, "NNCC:nn"}}},
        {"assets/shaders/finalblitter.glsl",
         "#define MINIFIED\n#define PLAIN_LOOK\n#define EDIT_ONLY\n#define NO_VIGNETTE\n#define OPAQUE\n",
         Blitter::BlendOff, {{"text", 0, "LLCC:nn"}, {"tmap", 2, "NNCC:nn"}}, true},
        // A look chosen, the vignette's strength set: the screen's photo through them.
        {"assets/shaders/finalblitter.glsl", "#define UNWARPED\n#define MINIFIED\n#define EDIT_ONLY\n#define NO_VIGNETTE\n#define OPAQUE\n",
         Blitter::BlendOff, {{"text", 0, "LLCC:nn"}, {"lutTex", 1, "LLCC:PP"}, {"identityLut", 6, "LLCC:PP"}}, true},
        {"assets/shaders/finalblitter.glsl", "#define UNWARPED\n#define MINIFIED\n#define PLAIN_LOOK\n#define EDIT_ONLY\n#define OPAQUE\n",
         Blitter::BlendOff, {{"text", 0, "LLCC:nn"}}, true},
        // Opening a photo: its split into bands, the composite, the residual, the look's
        // table and the screen's copies (an opening under way builds what it needs first).
        {"assets/shaders/dblurhd.glsl", "", Blitter::BlendOff, {{"SamplerRGB", 0, "LLCC:nn"}}},
        {"assets/shaders/decombine.glsl", "", Blitter::BlendOff, {{"text", 0, "LLCC:nn"}, {"text2", 1, "LLCC:nn"}}},
        {nullptr, "", Blitter::BlendOff, {{"text", 0, "LLCC:PP"}}},
        {"assets/shaders/colormod_luts.glsl", "", Blitter::BlendOff,
         {{"original", 0, "LLCC:nn"}, {"colorFixMask", 1, "LLCC:nn"}, {"fixLut", 2, "LLCC:PP"}}},
        {"assets/shaders/colormod.glsl", "", Blitter::BlendOff,
         {{"original", 0, "LLCC:nn"}, {"bMask", 1, "LLCC:nn"}, {"sMask", 2, "LLCC:nn"}, {"colorCanvas", 3, "LLCC:nn"}}},
        {"assets/shaders/skintoolcombiner.glsl", "", Blitter::BlendOff,
         {{"hd1", 0, "LLCC:nn"}, {"hd2", 1, "LLCC:nn"}, {"hd2_mask", 2, "LLCC:nn"}, {"ld", 3, "LLCC:nn"},
          {"glitterTexture", 4, "LLRR:PP"}, {"glitterMask", 5, "LLCC:nn"}}},
        {"assets/shaders/residual.glsl", "#define UNWARPED\n", Blitter::BlendOff,
         {{"text", 0, "LLCC:nn"}, {"text2", 1, "LLCC:nn"}, {"fineBand", 2, "LLCC:nn"}}},
        {"assets/shaders/halve.glsl", "#define RESIDUAL\n", Blitter::BlendOff,
         {{"text", 0, "LLCC:nn"}, {"residualText", 1, "LLCC:nn"}, {"fineBand", 2, "LLCC:nn"}}},
        {"assets/shaders/lutblender1.glsl", "", Blitter::BlendOff,
         {{"text", 0, "NNCC:PP"}, {"text2", 1, "NNCC:PP"}, {"text2_2", 2, "NNCC:PP"}}},
        {"assets/shaders/finalblitter.glsl",
         "#define UNWARPED\n#define MINIFIED\n#define PLAIN_LOOK\n#define EDIT_ONLY\n#define NO_VIGNETTE\n#define OPAQUE\n",
         Blitter::BlendOff, {{"text", 0, "LLCC:nn"}}, true},
    };
    return list;
}

// The pictures the engine uploads when it is made (the glitter): decoded ahead, so that making
// the engine only uploads them. The colour ring's frame and arrow wait for its first showing.
const char* const kPictures[] = {"assets/glitter.png"};

void decodePictures()
{
    for (const char* path : kPictures) {
        std::string error;
        // As the platform reads a picture (LinuxPlatform::loadImage).
        Platform::keepDecoded(path, loadImageFile(path, photoside::max(), photoside::max(), &error));
    }
}

// A texture of the shape: 2 texels on a side that is a power of two, 3 on one that is not.
GLuint shapedTexture(const char* shape)
{
    const std::string s(shape);
    const int w = s[5] == 'P' ? 2 : 3, h = s[6] == 'P' ? 2 : 3;
    const GLint repeatS = s[2] == 'R' ? GL_REPEAT : GL_CLAMP_TO_EDGE, repeatT = s[3] == 'R' ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texels[3 * 3 * 4] = {};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s[0] == 'N' ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s[1] == 'N' ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT);
    return texture;
}

// A 4 x 4 target of RGBA bytes as the engine's are, or, with a depth and stencil buffer, as
// the window's is.
class Target {
public:
    explicit Target(bool depthStencil)
    {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        if (depthStencil) {
            constexpr GLenum kDepth24Stencil8 = 0x88F0;   // GL_OES_packed_depth_stencil
            glGenRenderbuffers(1, &depthStencil_);
            glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
            glRenderbufferStorage(GL_RENDERBUFFER, kDepth24Stencil8, kSide, kSide);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
        }
    }
    ~Target()
    {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    void bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, kSide, kSide);
    }

private:
    static constexpr int kSide = 4;
    GLuint texture_ = 0, framebuffer_ = 0, depthStencil_ = 0;
};

// Draws one program as the engine would, into the bound 4 x 4 target.
void drawProgram(const Program& program)
{
    if (program.path == kBrushRing) {
        HelperBlitters rings;
        rings.drawCircle(0x80ffffffu, 4, 4, 2, 2, 2, 1, 1, 1);
        return;
    }
    std::unique_ptr<Blitter> blitter(program.path ? Blitter::fromFile(program.path, program.prelude)
                                                  : new Blitter(nullptr));
    if (!blitter || !blitter->isValid()) return;
    std::vector<GLuint> textures;
    for (const Input& input : program.inputs) {
        glActiveTexture(GLenum(GL_TEXTURE0 + input.unit));
        textures.push_back(shapedTexture(input.shape));
        blitter->setSampler(input.sampler, input.unit);
    }
    glActiveTexture(GL_TEXTURE0);
    blitter->begin(4, 4, program.blend);
    Affine2D placement;
    placement.setScale(4, 4);
    blitter->draw(placement);
    blitter->end();
    glDisable(GL_BLEND);
    glFinish();
    glDeleteTextures(GLsizei(textures.size()), textures.data());
}

class Workers {
public:
    static Workers& shared()
    {
        static Workers workers;
        return workers;
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return;
        started_ = true;
        // The list takes several seconds of one core: up to three workers, at most half the
        // cores, so that the interface and the renderer's own threads keep the rest.
        const int workers = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u));
        for (int i = 0; i < workers; ++i) {
            std::string error;
            std::unique_ptr<EglContext> context(EglContext::createBesideCurrent(&error));
            if (!context) {
                LOG_WARNING(Engine, "The shader programs are built at their first use: %s\n", error.c_str());
                break;
            }
            threads_.emplace_back([this, context = std::shared_ptr<EglContext>(std::move(context))] { run(*context); });
        }
    }

    bool wait()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        return drawn_ == int(programs().size());
    }

    int drawn() const { return drawn_; }

    void stop()
    {
        stop_ = true;
        wait();
    }

    // The program ends: what is not built yet stays for the engine's first draws.
    ~Workers() { stop(); }

private:
    void run(EglContext& context)
    {
        if (!context.makeCurrent()) {
            LOG_WARNING(Engine, "%s", "A shader program worker could not make its context current\n");
            return;
        }
        if (!picturesTaken_.exchange(true)) decodePictures();
        {
            const Target offscreen(false), window(true);
            const std::vector<Program>& list = programs();
            for (size_t next = next_++; next < list.size() && !stop_; next = next_++) {
                if (list[next].onScreen) {
                    window.bind();
                    drawProgram(list[next]);
                }
                offscreen.bind();
                drawProgram(list[next]);
                ++drawn_;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        glFinish();
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    std::mutex mutex_;
    bool started_ = false;
    std::vector<std::thread> threads_;
    std::atomic<size_t> next_{0};
    std::atomic<int> drawn_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> picturesTaken_{false};   // by the first worker
};

} // namespace

namespace programwarmup {

void start() { Workers::shared().start(); }

bool wait() { return Workers::shared().wait(); }

void stop() { Workers::shared().stop(); }

int programCount() { return int(programs().size()); }

int programsDrawn() { return Workers::shared().drawn(); }

} // namespace programwarmup
