// The composite's programs read at most the 8 textures every device offers a fragment
// shader, and splitting the glitter off the finishing changes no result: the sparkles under
// a finishing that changes nothing come out as the plain composite draws them.
#include "skintest.h"

#include "blitter.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "drawablemask.h"
#include "platform/platform.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The sampler uniforms a linked program reads, and the units they are set to.
std::vector<GLint> samplerUnits(GLuint program)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::vector<GLint> units;
    for (GLint i = 0; i < count; ++i) {
        char name[128];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        if (type != GL_SAMPLER_2D) continue;
        GLint unit = -1;
        glGetUniformiv(program, glGetUniformLocation(program, name), &unit);
        units.push_back(unit);
    }
    return units;
}

// B, G, R, A words of a target as R, G, B, A bytes, crops of `side` around (cx, cy) side by
// side, each shown 3 times with nearest pixels.
void writeCrops(const std::vector<const std::vector<uint32_t>*>& pictures, int width, int cx, int cy, int side,
                const std::string& name)
{
    const int zoom = 3, cell = side * zoom, gap = 6, outW = int(pictures.size()) * (cell + gap) - gap;
    std::vector<uint32_t> out(size_t(outW) * cell, 0xff222222u);
    for (size_t k = 0; k < pictures.size(); ++k)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const uint32_t p = (*pictures[k])[size_t(cy - side / 2 + y / zoom) * width + size_t(cx - side / 2 + x / zoom)];
                out[size_t(y) * outW + k * (cell + gap) + x] =
                    0xff000000u | (p & 0x0000ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
            }
    testing_support::writePng(testing_support::outputDir("modes/quality") + "/" + name + ".png",
                              reinterpret_cast<const uint8_t*>(out.data()), outW, cell, outW * 4);
}

} // namespace

TEST_F(SkinToolTest, TheCompositeReadsAtMostEightTexturesAndKeepsItsSparkles)
{
    // Glitter painted over the whole portrait at 512, composed by the plain program; then a
    // finishing that changes nothing (the clarity mask refilled with its neutral value) makes
    // the finishing program redraw the photo and the sparkle pass add the glitter after it.
    // Oracle: the plain program's composite. Thresholds: every colour value within 1 level
    // of it (the finishing's colour is stored in bytes before the sparkles are added); the
    // glitter changes at least 5 % of the pixels by more than 4 levels (the case is not
    // empty); each program reads at most 8 textures, on distinct units 0 to 7.
    ASSERT_TRUE(startPortrait(512, 512));
    FaceEditPipe* pipe = engine->pipe();
    const auto plainPhoto = composite();
    pipe->glitterMask->fill(0.7f);
    pipe->layersDirty = true;
    pipe->markChangedEverywhere();
    const auto plain = composite();
    pipe->clarityMask->fill(0.5f);
    pipe->layersDirty = true;
    pipe->markChangedEverywhere();
    const auto finished = composite();
    ASSERT_EQ(plain.size(), finished.size());

    long sparkled = 0;
    int worst = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        int glitter = 0;
        for (int c = 0; c < 3; ++c) {
            const int a = int((plain[i] >> (8 * c)) & 255u), b = int((finished[i] >> (8 * c)) & 255u);
            worst = std::max(worst, std::abs(a - b));
            glitter = std::max(glitter, std::abs(a - int((plainPhoto[i] >> (8 * c)) & 255u)));
        }
        sparkled += glitter > 4;
    }
    std::printf("glitter changed %.1f %% of the pixels; through the finishing, worst %d levels off\n",
                100.0 * double(sparkled) / double(plain.size()), worst);
    EXPECT_GE(double(sparkled), 0.05 * double(plain.size()));
    EXPECT_LE(worst, 1);
    writeCrops({&plainPhoto, &plain, &finished}, 512, 225, 150, 80, "composite-sparkles-plain-and-finished");

    for (const char* path : {"assets/shaders/skintoolcombiner.glsl", "assets/shaders/skintoolcombiner_finishing.glsl",
                             "assets/shaders/skintoolsparkle.glsl"}) {
        SCOPED_TRACE(path);
        Blitter* program = Platform::get()->blitterCache().getBlitter(path);
        ASSERT_TRUE(program && program->isValid());
        const std::vector<GLint> units = samplerUnits(program->program());
        std::printf("%s reads %zu textures\n", path, units.size());
        EXPECT_LE(units.size(), 8u);
        EXPECT_EQ(std::set<GLint>(units.begin(), units.end()).size(), units.size());
        for (GLint unit : units) {
            EXPECT_GE(unit, 0);
            EXPECT_LT(unit, 8);
        }
    }
}
