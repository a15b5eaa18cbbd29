// The export of the shared portrait after scripted strokes (Clean, Spot heal, Teeth,
// Lighten, Lip color, Move) with a look and a vignette, for a person to open:
// test-output/export/portrait.psd, with the application's own "Final" render beside it
// as final.png. ImageMagick, when installed, must read every pixel layer of it.
#include "export_support.h"

#include "skintest.h"
#include "testoutput.h"
#include "touchscript.h"

#include "mirovasystem.h"
#include "skintool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

using namespace psdtest;

namespace {

using touchscript::Path;
using touchscript::scrub;
using touchscript::toView;

std::string identifyLabels(const std::string& path, bool& ran)
{
    ran = std::system("command -v identify > /dev/null 2>&1") == 0;
    if (!ran) return {};
    std::string output;
    FILE* pipe = popen(("identify -format '%[label]|' '" + path + "' 2>/dev/null").c_str(), "r");
    std::array<char, 4096> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    if (pipe) pclose(pipe);
    return output;
}

} // namespace

TEST_F(SkinToolTest, ThePortraitAfterScriptedStrokesExportsAsALayeredDocument)
{
    ASSERT_TRUE(startPortrait(512, 512));
    pinch(engine, 225, 118, 100, 215);   // zoom on the face, about three times
    frame(10);
    Finger finger(engine);
    auto use = [&](const char* mode) {
        ASSERT_TRUE(tool()->setControlMode(mode)) << mode;
        frame(10);
    };
    use("Clean");
    finger.stroke(toView(engine, scrub(188, 112, 212, 136, 6)), 8);
    finger.stroke(toView(engine, scrub(238, 112, 262, 136, 6)), 8);
    use("Spot heal");
    const Path spot = toView(engine, {{197, 128}});
    finger.tap(spot[0].first, spot[0].second);
    use("Teeth");
    finger.stroke(toView(engine, {{208, 145}, {240, 145}, {208, 146}, {240, 146}}), 12);
    use("Lighten");
    finger.stroke(toView(engine, {{196, 112}, {214, 112}}));
    finger.stroke(toView(engine, {{238, 113}, {256, 113}}));
    use("Lip color");
    tapSwatch(engine, 8);
    finger.stroke(toView(engine, {{210, 141}, {224, 139}, {238, 141}}), 12);
    finger.stroke(toView(engine, {{212, 152}, {224, 154}, {237, 152}}), 12);
    use("Move");
    finger.stroke(toView(engine, {{224, 172}, {224, 180}, {224, 186}}), 12);
    use("none");
    engine->setMainLut("assets/luts/warm.binlut.bin");
    engine->setVignetteAmount(0.6f);
    frame(60);

    const std::string dir = testing_support::outputDir("export");
    const std::string path = dir + "/portrait.psd";
    MirovaPSDExport::Environment environment;
    environment.lookName = "Warm";
    const ExportResult result = runExport(path, environment);
    ASSERT_TRUE(result.written) << result.error;
    std::unique_ptr<Fbo> final(engine->renderFinal(-1, -1));
    saveTargetPng(final.get(), "export", "final");

    Document document;
    std::string problem;
    ASSERT_TRUE(parseDocument(readFile(path), document, problem)) << problem;
    ASSERT_EQ(document.records.size(), 17u);
    EXPECT_EQ(document.records[14].pascalName, "Looks: Warm");

    bool ran = false;
    const std::string labels = identifyLabels(path, ran);
    if (!ran) GTEST_SKIP() << "ImageMagick's identify is not installed";
    // The composite, then every layer with pixels.
    EXPECT_EQ(labels, "|Original|Base|Clean|Detail|Lighten and Darken|Local Color Adjustments|Additive|Vignette|")
        << labels;
}
