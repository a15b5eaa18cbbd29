// The export of the shared portrait after every mode of every tab, with a look and a
// vignette, for a person to open: test-output/export/portrait.psd, with the application's
// own "Final" render beside it as final.png. ImageMagick, when installed, must read every
// pixel layer of it. The document, recomposed independently of the code that renders it,
// looks like the Final: read with our own reader (tests/psd), its layers blended with the
// published separable formulas (normal, multiply, linear dodge, linear light, soft light)
// in floating point, and each colour-lookup layer's profile applied with LittleCMS through
// its mask; recomposed.png and difference.png (8 x the difference) are written beside it.
// A reader that ignores colour lookups differs from the Final without its look only where a
// lookup's mask applies: recomposed-without-lookups.png against final-without-look.png, with
// difference-without-lookups.png.
#include "export_support.h"

#include "skintest.h"
#include "testoutput.h"
#include "touchscript.h"

#include "faceeditpipe.h"
#include "fbo.h"
#include "mirovasystem.h"
#include "skintool.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace psdtest;

namespace {

using touchscript::Path;
using touchscript::scrub;
using touchscript::toView;

// Thresholds: at least 99.5 % of the colour values within 4 levels of the Final, and none
// beyond 12. Where the one soft-light layer cannot take the document to the Final (soft light
// of a base b reaches from b * b to about 2 sqrt(b) - b), the layers above it take the rest:
// "Additive" lifts (a lid's blue at 0, a lip's red), "Vignette" darkens (a near-white cheek a
// redness lookup took up). What remains comes from the 8-bit layers and lookup profiles, and
// from LittleCMS resampling each profile's table: 10 levels at most, on the edge of the lips.
constexpr double kWithinFourShare = 0.995;
constexpr int kMaxLevels = 12;

using Rgb = std::array<double, 3>;

// The published separable blend functions, values 0..1.
double linearLight(double base, double blend) { return std::clamp(base + 2.0 * blend - 1.0, 0.0, 1.0); }
double softLight(double base, double blend)
{
    if (blend <= 0.5) return base - (1.0 - 2.0 * blend) * base * (1.0 - base);
    const double d = base <= 0.25 ? ((16.0 * base - 12.0) * base + 4.0) * base : std::sqrt(base);
    return base + (2.0 * blend - 1.0) * (d - base);
}

// A colour-lookup record's profile as a LittleCMS transform.
class Lookup {
public:
    explicit Lookup(const Bytes& profileData)
    {
        profile_ = cmsOpenProfileFromMem(profileData.data(), cmsUInt32Number(profileData.size()));
        if (profile_)
            transform_ = cmsCreateMultiprofileTransform(&profile_, 1, TYPE_RGB_16, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    }
    ~Lookup()
    {
        if (transform_) cmsDeleteTransform(transform_);
        if (profile_) cmsCloseProfile(profile_);
    }
    bool valid() const { return transform_ != nullptr; }
    Rgb apply(const Rgb& c) const
    {
        uint16_t in[3], out[3];
        for (int k = 0; k < 3; ++k) in[k] = uint16_t(std::lround(std::clamp(c[k], 0.0, 1.0) * 65535.0));
        cmsDoTransform(transform_, in, out, 1);
        return {out[0] / 65535.0, out[1] / 65535.0, out[2] / 65535.0};
    }

private:
    cmsHPROFILE profile_ = nullptr;
    cmsHTRANSFORM transform_ = nullptr;
};

// Every mode of every tab once, on the portrait at 512 zoomed on the face.
void paintEveryMode(MirovaSystem* engine, SkinTool* tool, const std::function<void(int)>& frame)
{
    Finger finger(engine);
    auto stroke = [&](const Path& photo, int steps = 10) { finger.stroke(toView(engine, photo), steps); };
    auto scrubArea = [&](float x0, float y0, float x1, float y1, float gap) { stroke(scrub(x0, y0, x1, y1, gap), 8); };
    struct Step {
        const char* mode;
        std::function<void()> paint;
    };
    const Step steps[] = {
        {"Clean", [&] { scrubArea(188, 112, 212, 136, 6); }},
        {"Smooth", [&] { scrubArea(238, 112, 262, 136, 6); }},
        {"Clarity", [&] { stroke({{196, 102}, {212, 102}}); }},
        {"Spot heal", [&] {
             const auto p = toView(engine, std::make_pair(197.0f, 128.0f));
             finger.tap(p.first, p.second);
         }},
        {"Clone", [&] { stroke({{203, 93}, {205, 75}, {206, 74}}, 12); }},
        {"Soft clone", [&] { stroke({{245, 93}, {247, 75}, {248, 74}}, 12); }},
        {"Teeth", [&] { stroke({{208, 145}, {240, 145}, {208, 146}, {240, 146}}, 12); }},
        {"Redness", [&] { scrubArea(186, 110, 214, 140, 6); }},
        {"Defocus", [&] { scrubArea(165, 20, 290, 40, 8); }},
        {"Lighten", [&] { stroke({{196, 112}, {214, 112}}); }},
        {"Darken", [&] { stroke({{186, 100}, {188, 150}, {205, 175}}); }},
        {"Color", [&] { scrubArea(165, 25, 285, 45, 8); }},
        {"Saturate", [&] { scrubArea(185, 150, 215, 170, 8); }},
        {"Decolor", [&] { scrubArea(235, 150, 265, 170, 8); }},
        {"Lip color", [&] {
             tapSwatch(engine, 8);
             stroke({{210, 141}, {224, 139}, {238, 141}}, 12);
             stroke({{212, 152}, {224, 154}, {237, 152}}, 12);
         }},
        {"Eye shadow", [&] {
             tapSwatch(engine, 8);
             stroke({{194, 96}, {204, 93}, {214, 96}}, 12);
         }},
        {"Skin tone", [&] {
             tapSwatch(engine, 4);
             scrubArea(190, 75, 220, 95, 8);
         }},
        {"Glitter", [&] {
             tapSwatch(engine, 2);
             stroke({{236, 97}, {246, 94}, {257, 97}}, 12);
         }},
        {"Move", [&] { stroke({{224, 172}, {224, 180}, {224, 186}}, 12); }},
        {"Spot move", [&] { stroke({{224, 131}, {224, 125}, {224, 120}}, 12); }},
        {"Resize", [&] { stroke({{246, 103}, {246, 87}, {246, 72}}, 12); }},
        {"Restore", [&] { scrubArea(230, 95, 260, 110, 8); }},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(tool->setControlMode(step.mode)) << step.mode;
        frame(10);
        step.paint();
        frame(4);
    }
    ASSERT_TRUE(tool->setControlMode("none"));
}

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

TEST_F(SkinToolTest, ThePortraitAfterEveryModeExportsAsALayeredDocumentThatRecomposesToTheFinal)
{
    ASSERT_TRUE(startPortrait(512, 512));
    pinch(engine, 225, 118, 100, 215);   // zoom on the face, about three times
    frame(10);
    paintEveryMode(engine, tool(), [this](int n) { frame(n); });
    engine->setMainLut("assets/luts/warm.binlut.bin");
    engine->setVignetteAmount(0.6f);
    frame(60);

    const std::string dir = testing_support::outputDir("export");
    const std::string path = dir + "/portrait.psd";
    MirovaPSDExport::Environment environment;
    environment.lookName = "Warm";
    const ExportResult result = runExport(path, environment);
    ASSERT_TRUE(result.written) << result.error;
    std::unique_ptr<Fbo> finalTarget(engine->renderFinal(-1, -1));
    saveTargetPng(finalTarget.get(), "export", "final");
    const Bytes final = targetBytes(finalTarget.get());   // B, G, R, A

    Document document;
    std::string problem;
    ASSERT_TRUE(parseDocument(readFile(path), document, problem)) << problem;
    ASSERT_EQ(document.records.size(), 17u);
    EXPECT_EQ(document.records[14].pascalName, "Looks: Warm");
    const int w = int(document.width), h = int(document.height);
    const size_t pixels = size_t(w) * size_t(h);

    // Channel `id` of record r as 0..1 values (empty when the record has none).
    auto plane = [&](size_t r, int16_t id) {
        std::vector<double> values;
        for (size_t c = 0; c < document.records[r].channels.size(); ++c) {
            if (document.records[r].channels[c].first != id) continue;
            Bytes samples;
            EXPECT_TRUE(decodeChannel(document.channelData[r][c], w, h, samples)) << r << "/" << id;
            for (uint8_t s : samples) values.push_back(s / 255.0);
        }
        return values;
    };
    auto colour = [&](size_t r) {
        std::array<std::vector<double>, 3> planes = {plane(r, 0), plane(r, 1), plane(r, 2)};
        for (const auto& p : planes) EXPECT_EQ(p.size(), pixels) << document.records[r].pascalName;
        return planes;
    };
    auto index = [&](const std::string& name) {
        for (size_t r = 0; r < document.records.size(); ++r)
            if (document.records[r].pascalName == name) return r;
        ADD_FAILURE() << "no record " << name;
        return size_t(0);
    };

    // Channel -2 (the layer mask) of every lookup record but the look's, for where they apply.
    std::vector<std::vector<double>> lookupMasks;
    for (const char* name : {"Redness Correction", "Whiten Teeth", "Vibrance", "Decolor"})
        lookupMasks.push_back(plane(index(name), -2));

    // The document as a reader composes it, with or without its colour lookups.
    auto recompose = [&](bool withLookups) {
        std::vector<Rgb> image(pixels);
        // Bright-3: the base, Clean in linear light under its mask, Detail in linear light.
        const auto base = colour(index("Base")), clean = colour(index("Clean")), detail = colour(index("Detail"));
        const auto cleanAlpha = plane(index("Clean"), -2);   // its layer mask
        EXPECT_EQ(cleanAlpha.size(), pixels);
        for (size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k) {
                double v = base[k][p];
                v += (linearLight(v, clean[k][p]) - v) * cleanAlpha[p];
                image[p][k] = linearLight(v, detail[k][p]);
            }
        // A colour lookup through its mask (or everywhere when it has none).
        auto lookUp = [&](size_t r) {
            if (!withLookups) return;
            SCOPED_TRACE(document.records[r].pascalName);
            Lookup lookup(colorLookupProfile(document.records[r]));
            ASSERT_TRUE(lookup.valid());
            const auto mask = plane(r, -2);
            for (size_t p = 0; p < pixels; ++p) {
                const double m = mask.empty() ? 1.0 : mask[p];
                if (m <= 0.0) continue;
                const Rgb looked = lookup.apply(image[p]);
                for (int k = 0; k < 3; ++k) image[p][k] += (looked[k] - image[p][k]) * m;
            }
        };
        auto blend = [&](size_t r, const std::function<double(double, double)>& fn) {
            const auto layer = colour(r);
            for (size_t p = 0; p < pixels; ++p)
                for (int k = 0; k < 3; ++k) image[p][k] = std::clamp(fn(image[p][k], layer[k][p]), 0.0, 1.0);
        };
        for (const char* name : {"Redness Correction", "Whiten Teeth", "Vibrance", "Decolor"}) lookUp(index(name));
        blend(index("Lighten and Darken"), softLight);
        blend(index("Local Color Adjustments"), softLight);
        blend(index("Additive"), [](double b, double l) { return b + l; });
        lookUp(index("Looks: Warm"));
        blend(index("Vignette"), [](double b, double l) { return b * l; });
        return image;
    };

    // Where no edit reached (the photo's corners outside the area the pipe redrew for edits,
    // four pixels around it), the layers that take the document to the Final have nothing to
    // do: "Local Color Adjustments" neutral grey, "Additive" black.
    {
        const auto localColour = colour(index("Local Color Adjustments")), additive = colour(index("Additive"));
        const ChangedArea edited = engine->pipe()->editedArea().grownByTexels(4.0f, w, h);
        int untouchedCorners = 0;
        for (size_t p : {size_t(0), size_t(w - 1), pixels - size_t(w), pixels - 1}) {
            const float x = (float(p % size_t(w)) + 0.5f) / float(w), y = (float(p / size_t(w)) + 0.5f) / float(h);
            if (x >= edited.x0 && x <= edited.x1 && y >= edited.y0 && y <= edited.y1) continue;
            ++untouchedCorners;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(std::lround(localColour[k][p] * 255.0), 128) << "local colour at " << p;
                EXPECT_EQ(std::lround(additive[k][p] * 255.0), 0) << "additive at " << p;
            }
        }
        EXPECT_GT(untouchedCorners, 0) << "the strokes reach only part of the photo";
    }

    // Against a render of the engine (B, G, R, A) where `counted` says: the share within 2 and
    // 4 levels and the largest difference; the recomposition and the difference as pictures.
    struct Agreement {
        double within2 = 0, within4 = 0;
        int worst = 0;
    };
    auto compare = [&](const std::vector<Rgb>& image, const Bytes& render, const std::function<bool(size_t)>& counted,
                       const std::string& suffix) {
        std::vector<uint8_t> recomposed(pixels * 4), difference(pixels * 4);
        long within2 = 0, within4 = 0, values = 0;
        Agreement agreement;
        for (size_t p = 0; p < pixels; ++p) {
            const bool count = counted(p);
            for (int k = 0; k < 3; ++k) {
                const int value = int(std::lround(image[p][k] * 255.0));
                const int d = std::abs(value - int(render[p * 4 + size_t(2 - k)]));
                recomposed[p * 4 + size_t(k)] = uint8_t(value);
                difference[p * 4 + size_t(k)] = uint8_t(count ? std::min(255, d * 8) : 0);
                if (!count) continue;
                ++values;
                within2 += d <= 2;
                within4 += d <= 4;
                agreement.worst = std::max(agreement.worst, d);
            }
            recomposed[p * 4 + 3] = difference[p * 4 + 3] = 255;
        }
        testing_support::writePng(dir + "/recomposed" + suffix + ".png", recomposed.data(), w, h, w * 4);
        testing_support::writePng(dir + "/difference" + suffix + ".png", difference.data(), w, h, w * 4);
        agreement.within2 = double(within2) / double(std::max(values, 1L));
        agreement.within4 = double(within4) / double(std::max(values, 1L));
        return agreement;
    };

    const Agreement full = compare(recompose(true), final, [](size_t) { return true; }, "");
    std::printf("recomposed against the Final: %.2f %% within 2 levels, %.2f %% within 4, worst %d\n",
                100.0 * full.within2, 100.0 * full.within4, full.worst);
    EXPECT_GE(full.within4, kWithinFourShare);
    EXPECT_LE(full.worst, kMaxLevels);

    // A reader that ignores colour lookups also leaves out the look: against the Final without
    // it, counted only where no lookup's mask applies (lookups work pixel by pixel, so they
    // reach no further than their masks), it meets the same bounds.
    std::unique_ptr<Fbo> plainTarget(engine->renderWithLut(w, h, "assets/luts/straight.binlut.bin"));
    ASSERT_NE(plainTarget, nullptr);
    saveTargetPng(plainTarget.get(), "export", "final-without-look");
    const Bytes plain = targetBytes(plainTarget.get());
    long outside = 0;
    auto beyondLookups = [&](size_t p) {
        for (const auto& mask : lookupMasks)
            if (!mask.empty() && mask[p] > 0.0) return false;
        return true;
    };
    for (size_t p = 0; p < pixels; ++p) outside += beyondLookups(p);
    EXPECT_GT(outside, long(pixels) / 2) << "the lookups' masks cover only part of the photo";
    const Agreement ignoring = compare(recompose(false), plain, beyondLookups, "-without-lookups");
    std::printf("without colour lookups, against the Final without its look, where no lookup applies (%.1f %% of "
                "the photo): %.2f %% within 2 levels, %.2f %% within 4, worst %d\n",
                100.0 * double(outside) / double(pixels), 100.0 * ignoring.within2, 100.0 * ignoring.within4,
                ignoring.worst);
    EXPECT_GE(ignoring.within4, kWithinFourShare);
    EXPECT_LE(ignoring.worst, kMaxLevels);

    bool ran = false;
    const std::string labels = identifyLabels(path, ran);
    if (!ran) GTEST_SKIP() << "ImageMagick's identify is not installed";
    // The composite, then every layer with pixels.
    EXPECT_EQ(labels, "|Original|Base|Clean|Detail|Lighten and Darken|Local Color Adjustments|Additive|Vignette|")
        << labels;
}

// The finished photo drawn a band of rows at a time (as the album save draws it) is the whole
// render within a level, and byte for byte but for a few values in a million, with every mode
// painted, the grid warped, a look and a vignette, at an odd size and bands that do not divide
// it: bands of the engine's own height and of other multiples of 64 rows, and of 127.
TEST_F(SkinToolTest, TheFinishedPhotoDrawnInBandsIsTheWholeRenderWithinALevel)
{
    ASSERT_TRUE(startPortrait(511, 509));
    pinch(engine, 225, 118, 100, 215);
    frame(10);
    paintEveryMode(engine, tool(), [this](int n) { frame(n); });
    engine->setMainLut("assets/luts/warm.binlut.bin");
    engine->setVignetteAmount(0.6f);
    frame(60);
    std::unique_ptr<Fbo> whole(engine->renderFinal(-1, -1));
    const Bytes expected = targetBytes(whole.get());
    const size_t rowBytes = size_t(engine->width()) * 4;
    for (int bandRows : {MirovaSystem::finalBandRows(engine->width(), engine->height()), 64, 127, 192, 320}) {
        SCOPED_TRACE(bandRows);
        Fbo* band = nullptr;
        size_t differing = 0;
        int worst = 0;
        for (int y = 0; y < engine->height(); y += bandRows) {
            const int rows = std::min(bandRows, engine->height() - y);
            band = engine->renderFinalRows(y, rows, band);
            ASSERT_EQ(band->width(), engine->width());
            ASSERT_EQ(band->height(), rows);
            const Bytes got = targetBytes(band);
            ASSERT_EQ(got.size(), rowBytes * size_t(rows));
            for (size_t i = 0; i < got.size(); ++i) {
                const int d = std::abs(int(got[i]) - int(expected[size_t(y) * rowBytes + i]));
                differing += d != 0;
                worst = std::max(worst, d);
            }
        }
        delete band;
        EXPECT_LE(worst, 1);
        EXPECT_LE(differing, expected.size() / 100000) << "values a level off";
    }
}
