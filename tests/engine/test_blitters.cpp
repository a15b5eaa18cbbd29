// Quad placement, the shader cache and the ring drawer, checked by reading pixels back.
#include "blitter.h"
#include "log_capture.h"
#include "gltest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A texture whose row y is the grey level 10 * (y + 1), so rows can be told apart.
GLuint rowTexture(int w, int h)
{
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.at(x, y) = bytes4(10 * (y + 1), 10 * (y + 1), 10 * (y + 1), 255);
    GLuint texture = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    // Nearest filtering makes every sampled pixel take exactly one row's grey, so the exact
    // equality checks below don't meet values blended between rows.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// Draws the bound texture through the default blitter into target, with placement in a coordinate
// space of beginW by beginH and blending off so the texture replaces what was there; saving and
// restoring the binding leaves the caller's framebuffer bound afterwards.
void drawInto(Fbo* target, GLuint texture, int beginW, int beginH, const Affine2D& placement)
{
    target->saveBinding();
    target->bind(true);
    Blitter* copy = Platform::get()->defaultBlitter();
    copy->begin(beginW, beginH, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    copy->draw(placement);
    copy->end();
    target->restoreBinding();
}

} // namespace

class Blitters : public GLTest {
};

TEST_F(Blitters, IdentityFillsTargetAndNegativeHeightFlips)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(8, 6));
    GLuint texture = rowTexture(8, 6);

    // With a 1 by 1 space the identity placement covers the whole 8 by 6 target, so memory row y
    // holds texture row y, grey 10 * (y + 1).
    drawInto(target.get(), texture, 1, 1, Affine2D::identity());
    std::vector<uint32_t> words = readTarget(target.get());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(byteOf(words[y * 8 + x], 0), 10 * (y + 1)) << x << "," << y;

    Affine2D full;
    full.setScale(8, 6);
    // A negative height in begin flips the rows: memory row 0 now reads 60, the texture's last
    // row, and row 5 reads 10.
    drawInto(target.get(), texture, 8, -6, full);
    words = readTarget(target.get());
    for (int y = 0; y < 6; ++y) EXPECT_EQ(byteOf(words[y * 8 + 3], 0), 10 * (6 - y)) << y;
    glDeleteTextures(1, &texture);
}

TEST_F(Blitters, PlacementCoversItsSizeAroundItsCentre)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(20, 10));
    GLuint texture = rowTexture(4, 4);
    Affine2D placement;
    // In the 20 by 10 space the expected box is the centre (10, 5) moved by (3, -2) to (13, 3),
    // spanning 4 wide and 2 high, so x 11 to 14 and y 2 to 3; byte 3 is nonzero only there.
    placement.setScale(4, 2);
    placement.setTranslation(3, -2);
    drawInto(target.get(), texture, 20, 10, placement);
    const std::vector<uint32_t> words = readTarget(target.get());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 11 && x < 15 && y >= 2 && y < 4;
            EXPECT_EQ(byteOf(words[y * 20 + x], 3) != 0, inside) << x << "," << y;
        }
    }
    glDeleteTextures(1, &texture);
}

TEST_F(Blitters, CacheCompilesEachFileOnce)
{
    BlitterCache& cache = Platform::get()->blitterCache();
    std::string out;
    Blitter* first = nullptr;
    Blitter* second = nullptr;
    {
        LogCapture log;
        first = cache.getBlitter("assets/shaders/colorblit.glsl");
        second = cache.getBlitter("assets/shaders/colorblit.glsl");
        out = log.text();
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(first, second);
    // find returns npos, which is larger than any size, when the text is absent, so this passes
    // only if the compile message was logged; the next check shows the second request logged no
    // second compile.
    EXPECT_LE(out.find("Compiling new blitter: assets/shaders/colorblit.glsl"), out.size());
    EXPECT_EQ(out.find("Compiling new blitter", out.find("Compiling new blitter") + 1), std::string::npos);
    // A shader file that doesn't exist yields nullptr from the cache.
    EXPECT_EQ(cache.getBlitter("assets/shaders/no-such-shader.glsl"), nullptr);
}

TEST_F(Blitters, EveryBundledShaderBuilds)
{
    for (const char* path : {"assets/shaders/finalblitter.glsl", "assets/shaders/lutblender1.glsl",
                             "assets/shaders/colorblit.glsl", "assets/shaders/maskrender.glsl",
                             "assets/shaders/psd_base.glsl", "assets/shaders/psd_lookupmask.glsl",
                             "assets/shaders/psd_lookupmasks.glsl",
                             "assets/shaders/psd_localcolor.glsl", "assets/shaders/psd_exportadditive.glsl",
                             "assets/shaders/psd_vignette.glsl"}) {
        // Built with fromFile, not through the cache, so each shader is compiled again here and
        // owned by the unique_ptr.
        std::unique_ptr<Blitter> blitter(Blitter::fromFile(path));
        ASSERT_NE(blitter, nullptr) << path;
        EXPECT_TRUE(blitter->isValid()) << path;
    }
}

TEST_F(Blitters, ShaderFilesShareCodeThroughIncludes)
{
    const std::string dir = std::getenv("LUMETTA_TEMP_DIR");
    auto write = [&](const std::string& name, const char* text) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    write("part.glsl", "vec4 red() { return vec4(1.0, 0.0, 0.0, 1.0); }\n");
    // main.glsl gets red() only through the #include of part.glsl, so it builds only if includes
    // are resolved next to the including file.
    write("main.glsl", "precision mediump float;\n#include \"part.glsl\"\nvoid main() { gl_FragColor = red(); }\n");
    write("broken.glsl", "#include \"missing.glsl\"\nvoid main() {}\n");
    std::unique_ptr<Blitter> blitter(Blitter::fromFile((dir + "/main.glsl").c_str()));
    ASSERT_NE(blitter, nullptr);
    EXPECT_TRUE(blitter->isValid());
    // An include naming a file that is absent makes the whole load fail.
    EXPECT_EQ(Blitter::fromFile((dir + "/broken.glsl").c_str()), nullptr);
}

TEST_F(Blitters, RingLiesWhereItsFormulaPutsIt)
{
    // Diameter 100, ring width 2, feather 4: full strength 49..51 pixels from the centre,
    // nothing at 47 or less and 53 or more. Centre between pixels so that distances are whole.
    const int W = 120, H = 120;
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(W, H));
    target->saveBinding();
    target->bind(true);
    // The centre sits at 60.5, 50.5, so the pixel whose left edge is at 60 + d has its centre
    // exactly d pixels away: d = 49 lies in the full ring, d = 53 lies past the feather.
    Platform::get()->helperBlitters()->drawCircle(0xffffffffu, W, H, 60.5f, 50.5f, 100, 2, 4, 1);
    target->restoreBinding();
    glDisable(GL_BLEND);
    saveTargetPng(target.get(), "engine", "ring", true);

    const std::vector<uint32_t> words = readTarget(target.get());
    // y grows downward from the top edge: row 50 from the top is memory row H - 1 - 50.
    const int row = H - 1 - 50;
    auto redAt = [&](int x) { return byteOf(words[row * W + x], 2); };
    for (int d : {49, 50, 51}) {
        EXPECT_EQ(redAt(60 + d), 255) << d;
        EXPECT_EQ(redAt(60 - d), 255) << -d;
    }
    for (int d : {0, 20, 47, 53, 58}) {
        // With W = 120 every listed d keeps 60 + d within the row.
        if (60 + d < W) {
            EXPECT_EQ(redAt(60 + d), 0) << d;
        }
        EXPECT_EQ(redAt(60 - d), 0) << -d;
    }
}

TEST(Affine2DTest, UnmapInvertsMapForDiagonalMatrices)
{
    const float scales[][2] = {{1, 1}, {512, 384}, {-3, 0.25f}, {0.01f, -70}};
    for (const auto& s : scales) {
        Affine2D t;
        t.setScale(s[0], s[1]);
        // scale(1.5, 1.5) compounds with the set scale, so the round trip is checked on a matrix
        // that setScale alone did not make, including negative and very small factors.
        t.scale(1.5f, 1.5f);
        t.setTranslation(12, -7);
        float x, y, bx, by;
        t.map(0.3f, -0.2f, x, y);
        t.unmap(x, y, bx, by);
        EXPECT_NEAR(bx, 0.3f, 1e-4f);
        EXPECT_NEAR(by, -0.2f, 1e-4f);
    }
}
