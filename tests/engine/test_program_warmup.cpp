// The shader programs built ahead on workers: an edit with every tool draws the same bytes
// as the engine draws when each program is built at its own first draw (another start of
// this program, with the renderer's shader cache off), both once the workers are done and
// while they are still at work when the tools are used.
//
// A program of its own: the renderer reads where its shader cache lives when the first GL
// context is made, so each run takes an empty folder of its own before that.
#include "gltest.h"
#include "mirovasystem.h"
#include "programwarmup.h"
#include "skintool.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kReferenceArgument = "--draw-reference=";
// The tools of a session, each used once, as a person tries them: strokes, and a heal's click.
const char* const kTools[] = {"Clean", "Smooth", "Clarity", "Teeth", "Lip color", "Spot heal", "Move"};
constexpr int kPhotoWidth = 1200, kPhotoHeight = 900, kViewWidth = 600, kViewHeight = 450;

struct EngineGuard {
    ~EngineGuard() { MirovaSystem::destroyInstance(); }
};

void drawView(MirovaSystem* engine, Fbo* view)
{
    engine->update(0.016f);
    view->saveBinding();
    view->bind(true);
    engine->draw(kViewWidth, kViewHeight);
    view->restoreBinding();
}

// Every tool used once over the face, with a frame of the view between each move; the last
// frame and the finished photo at its size, byte for byte.
std::vector<uint32_t> editWithEveryTool(std::unique_ptr<RgbaImage>* finished = nullptr)
{
    EngineGuard guard;
    std::unique_ptr<RgbaImage> photo = loadPortrait(kPhotoWidth, kPhotoHeight);
    if (!photo) return {};
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    if (!engine) return {};
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(kViewWidth, kViewHeight));
    drawView(engine, view.get());
    for (const char* tool : kTools) {
        if (!engine->skinTool()->setControlMode(tool)) return {};
        drawView(engine, view.get());
        // Over the cheeks and the mouth (the view shows the photo at half its size).
        if (std::strcmp(tool, "Spot heal") == 0) {
            engine->onTap(300, 80);
        } else {
            for (int i = 0; i <= 8; ++i) {
                engine->touchController().handleTouch(1, true, 225.0f + 12 * i, 80.0f + 4 * (i % 3));
                drawView(engine, view.get());
            }
            engine->touchController().handleTouch(1, false, 321, 80);
        }
        drawView(engine, view.get());
    }
    std::vector<uint32_t> bytes = readTarget(view.get());
    std::unique_ptr<RgbaImage> image(engine->renderFinalImage(0, 0));
    if (!image) return {};
    for (int y = 0; y < image->height(); ++y)
        bytes.insert(bytes.end(), image->row(y), image->row(y) + image->width());
    if (finished) *finished = std::move(image);
    return bytes;
}

// The same edit in another start of this program whose programs are all built at their
// first draw, read back from the file it writes.
std::vector<uint32_t> editWithProgramsBuiltAtFirstDraw()
{
    const std::string path = tempPath("reference.bin");
    const std::string argument = std::string(kReferenceArgument) + path;
    char self[] = "/proc/self/exe";
    char* arguments[] = {self, const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0) return {};
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const std::vector<char> bytes = readWholeFile(path);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// A texture's texels (R, G, B, A bytes), read through a framebuffer of its own.
std::vector<uint8_t> texels(GLuint texture, int w, int h)
{
    GLuint framebuffer = 0;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return bytes;
}

} // namespace

class ProgramsBuiltAhead : public GLTest {};

// The pictures the engine uploads when it is made, decoded by the workers: the textures hold
// what decoding them in place gives.
TEST_F(ProgramsBuiltAhead, APictureDecodedAheadUploadsTheTexelsDecodingItInPlaceGives)
{
    programwarmup::start();
    programwarmup::wait();
    for (const char* path : {"assets/cp_border.png", "assets/cp_arrow.png", "assets/glitter.png"}) {
        SCOPED_TRACE(path);
        int w = 0, h = 0, w2 = 0, h2 = 0;
        const GLuint ahead = Platform::loadTexture(path, &w, &h, GL_CLAMP_TO_EDGE);   // the kept one
        const GLuint inPlace = Platform::loadTexture(path, &w2, &h2, GL_CLAMP_TO_EDGE);   // decoded now
        ASSERT_NE(ahead, 0u);
        ASSERT_NE(inPlace, 0u);
        EXPECT_GT(w, 0);
        EXPECT_EQ(w, w2);
        EXPECT_EQ(h, h2);
        EXPECT_TRUE(texels(ahead, w, h) == texels(inPlace, w2, h2));
        glDeleteTextures(1, &ahead);
        glDeleteTextures(1, &inPlace);
    }
}

TEST_F(ProgramsBuiltAhead, AnEditDrawsTheSameBytesAsWithEachProgramBuiltAtItsFirstDraw)
{
    programwarmup::start();
    EXPECT_TRUE(programwarmup::wait());
    EXPECT_EQ(programwarmup::programsDrawn(), programwarmup::programCount());
    std::unique_ptr<RgbaImage> finished;
    const std::vector<uint32_t> ahead = editWithEveryTool(&finished);
    ASSERT_FALSE(ahead.empty());
    saveImagePng(*finished, "engine", "programs_built_ahead_every_tool");
    const std::vector<uint32_t> atFirstDraw = editWithProgramsBuiltAtFirstDraw();
    ASSERT_EQ(atFirstDraw.size(), ahead.size()) << "the other start drew nothing";
    EXPECT_TRUE(ahead == atFirstDraw) << "the view's last frame and the finished photo, byte for byte";
}

TEST_F(ProgramsBuiltAhead, ToolsUsedWhileTheirProgramsAreStillBeingBuiltDrawTheSameBytes)
{
    // Each tool comes before the workers reach its programs (or while they build them): the
    // engine builds them itself.
    programwarmup::start();
    const std::vector<uint32_t> racing = editWithEveryTool();
    ASSERT_FALSE(racing.empty());
    programwarmup::wait();
    const std::vector<uint32_t> atFirstDraw = editWithProgramsBuiltAtFirstDraw();
    ASSERT_EQ(atFirstDraw.size(), racing.size()) << "the other start drew nothing";
    EXPECT_TRUE(racing == atFirstDraw) << "the view's last frame and the finished photo, byte for byte";
}

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::string reference;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kReferenceArgument, std::strlen(kReferenceArgument)) == 0)
            reference = argv[i] + std::strlen(kReferenceArgument);
    std::vector<std::string> made;
    auto privateFolder = [&made](const char* name) {
        std::string pattern = (fs::temp_directory_path() / name).string();
        const char* dir = mkdtemp(pattern.data());
        if (dir) made.push_back(dir);
        return dir ? std::string(dir) : std::string();
    };
    if (!reference.empty()) {
        // The other start: every program built at its first draw, nothing cached.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LUMETTA_TEMP_DIR", privateFolder("lumetta-test-XXXXXX").c_str(), 1);
        ensureGL();
        const std::vector<uint32_t> bytes = editWithEveryTool();
        std::vector<char> out(bytes.size() * 4);
        if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), out.size());
        writeWholeFile(reference, out);
        for (const std::string& dir : made) fs::remove_all(dir);
        return bytes.empty() ? 1 : 0;
    }
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    setenv("MESA_SHADER_CACHE_DIR", privateFolder("lumetta-shaders-XXXXXX").c_str(), 1);
    if (!std::getenv("LUMETTA_TEMP_DIR")) setenv("LUMETTA_TEMP_DIR", privateFolder("lumetta-test-XXXXXX").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    programwarmup::wait();
    std::error_code ec;
    for (const std::string& dir : made) fs::remove_all(dir, ec);
    return result;
}
