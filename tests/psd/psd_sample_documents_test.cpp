// Sample documents under build/test-output/psd/, each opened by an independent reader
// (ImageMagick's identify): one shaped like the application's export, and smaller ones
// for groups, effects and an opaque composite.
#include "psd_test_support.h"

#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

using namespace psdtest;
namespace fs = std::filesystem;

namespace {

// The document size shared by every picture, layer and identify check below; stage rows hold
// docWidth pixels within a wider pitch.
constexpr int docWidth = 128;
constexpr int docHeight = 96;

// The shared portrait, sampled down to the document size (R, G, B, A).
Bytes portraitPixels()
{
    // readPng fills rgba as a string of RGBA bytes; each byte is cast back to uint8_t when copied.
    std::string rgba;
    int width = 0, height = 0;
    Bytes pixels(static_cast<size_t>(docWidth) * docHeight * 4);
    // When the portrait cannot be read, a gradient is drawn instead, so the document is still
    // written and checked without it.
    const bool loaded = testing_support::readPng(testing_support::portraitPath(), rgba, width, height);
    for (int y = 0; y < docHeight; ++y) {
        for (int x = 0; x < docWidth; ++x) {
            uint8_t* to = &pixels[(static_cast<size_t>(y) * docWidth + x) * 4];
            if (loaded) {
                // Nearest-neighbour sampling: each target pixel takes the source pixel at the same
                // fraction of the image. For example, with a 512-pixel-wide source, x = 10 reads
                // source column 10 * 512 / 128 = 40.
                const size_t from = (static_cast<size_t>(y * height / docHeight) * width + x * width / docWidth) * 4;
                for (int c = 0; c < 4; ++c) to[c] = static_cast<uint8_t>(rgba[from + c]);
            } else {
                to[0] = static_cast<uint8_t>(x * 2), to[1] = static_cast<uint8_t>(y * 2), to[2] = 128, to[3] = 255;
            }
        }
    }
    return pixels;
}

// A stage picture: a smooth pattern of its own per stage, rows `pitch` pixels apart.
Bytes stagePixels(int stage, int pitch)
{
    // The buffer is pitch pixels wide. Columns from docWidth to pitch stay zero and stand for row
    // padding the writer must skip.
    Bytes pixels(static_cast<size_t>(pitch) * docHeight * 4, 0);
    for (int y = 0; y < docHeight; ++y)
        for (int x = 0; x < docWidth; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * pitch + x) * 4];
            // Channel values wrap rather than clamp. For stage 3 at x = 100, red is 200 + 60 =
            // 260, stored as 4.
            p[0] = static_cast<uint8_t>(x * 2 + stage * 20);
            p[1] = static_cast<uint8_t>(y * 2 + stage * 10);
            p[2] = static_cast<uint8_t>((x + y) * stage);
            // The left half is opaque and the right half has alpha 128. For the four-channel Clean
            // layer, identify should therefore find an alpha minimum of 128.
            p[3] = static_cast<uint8_t>(x < docWidth / 2 ? 255 : 128);
        }
    return pixels;
}

// Builds a 32×32×32 RGBA table, with red running fastest, where each entry is its grid colour
// scaled by 8 and red is raised by shift and clamped at 255. For example, r = 31 with shift 40
// gives 288, stored as 255. The table is then handed to convertTLUTCube with the description.
std::vector<uint8_t> lookupProfile(const char* description, int shift)
{
    std::vector<uint8_t> table(32 * 1024 * 4);
    for (int b = 0; b < 32; ++b)
        for (int g = 0; g < 32; ++g)
            for (int r = 0; r < 32; ++r) {
                uint8_t* t = &table[((b * 32 + g) * 32 + r) * 4];
                t[0] = static_cast<uint8_t>(std::min(255, r * 8 + shift));
                t[1] = static_cast<uint8_t>(g * 8);
                t[2] = static_cast<uint8_t>(b * 8);
                t[3] = 255;
            }
    return ICCProfileConverter::convertTLUTCube(32, table.data(), description);
}

// Keeps each lazy layer's pixels alive from prepare to release, like a render target.
struct StageHolder {
    // Empty before prepare and after release, so the test can check afterwards that every stage
    // was released.
    std::unique_ptr<Bytes> pixels;
};

// Each stage keeps its pixels in a holder of its own: the writer prepares a layer while
// the one before it may still be coding.
std::shared_ptr<KSPSDBitmapLayer> lazyStage(const std::string& name, int stage,
                                            std::vector<std::shared_ptr<StageHolder>>& holders, int channels,
                                            bool adjustment)
{
    // Each holder is also pushed into the caller's list. That keeps it reachable after the writer
    // drops the layer, so the test can check it was released.
    auto holder = std::make_shared<StageHolder>();
    holders.push_back(holder);
    std::shared_ptr<KSPSDBitmapLayer> layer;
    // Only layers built with adjustment set are LXPSDAdjustmentLayer. The later
    // static_pointer_cast calls that set colour lookups depend on this.
    if (adjustment) layer = std::make_shared<LXPSDAdjustmentLayer>();
    else layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setName(name);
    layer->setNumberOfChannels(channels);
    layer->setOpacity(1.0f);
    layer->setLazyPrepare([stage, holder](KSPSDBitmapLayer& self) {
        // 144 pixels per row, 16 more than the document width, so the writer must honour the pitch
        // set on the layer.
        const int pitch = docWidth + 16;   // rows padded like GPU memory
        self.setPitch(static_cast<uint64_t>(pitch));
        holder->pixels = std::make_unique<Bytes>(stagePixels(stage, pitch));
        // The returned buffer is built from the holder's pointer and size. The holder keeps those
        // bytes alive until the release callback below resets them.
        return DataBuffer::view(holder->pixels->data(), holder->pixels->size());
    });
    layer->setLazyRelease([holder](KSPSDBitmapLayer&, DataRef) { holder->pixels.reset(); });
    return layer;
}

struct IdentifiedLayer {
    std::string geometry;
    std::string label;
    std::string compose;
    // Stays -1 when identify prints no alpha minimum for the image, for example when it has no
    // alpha channel.
    int alphaMinimum = -1;
};

bool haveIdentify()
{
    // Succeeds only when the shell finds an identify command; its output is discarded.
    return std::system("command -v identify > /dev/null 2>&1") == 0;
}

// Runs identify -verbose and gathers each image's geometry, label and compose method.
bool identify(const std::string& path, std::vector<IdentifiedLayer>& images, std::string& output)
{
    // The path is single-quoted for the shell, and stderr is merged so identify's warnings reach
    // output.
    const std::string command = "identify -verbose '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = pclose(pipe);

    // The patterns depend on identify's indentation: two spaces for image properties, four for
    // entries inside a section, and six for the statistics under Alpha.
    const std::regex imageLine("^Image:"), geometryLine("^  Geometry: (\\S+)"), labelLine("^    label: (.*)$"),
        composeLine("^  Compose: (\\S+)"), alphaLine("^    Alpha:"), minimumLine("^      min: (\\d+)");
    bool inAlpha = false;
    std::smatch match;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        // Each "Image:" line starts a new entry; lines before the first one are ignored.
        if (std::regex_search(line, imageLine)) images.emplace_back();
        else if (images.empty()) continue;
        else if (std::regex_search(line, match, geometryLine)) images.back().geometry = match[1];
        else if (std::regex_search(line, match, labelLine)) images.back().label = match[1];
        else if (std::regex_search(line, match, composeLine)) images.back().compose = match[1];
        else if (std::regex_search(line, alphaLine)) inAlpha = true;
        else if (inAlpha && std::regex_search(line, match, minimumLine)) {
            images.back().alphaMinimum = std::stoi(match[1]);
            inAlpha = false;
        }
    }
    // Fails on a nonzero exit status or on any "identify:" message in the output, even if some
    // images were parsed.
    return status == 0 && output.find("identify:") == std::string::npos;
}

fs::path samplePath(const std::string& name)
{
    // Samples are kept in the shared test output directory under psd, so they can be opened after
    // the run.
    return fs::path(testing_support::outputDir("psd")) / name;
}

} // namespace

class PSDSampleDocuments : public testing::Test {
protected:
    void SetUp() override
    {
        // The writer finds the sRGB profile in the bundle (the working directory).
        previous_ = fs::current_path();
        // The working directory is process-wide, so it is saved first and restored in TearDown,
        // even when an assertion fails.
        fs::current_path(LUMETTA_BUNDLE_DIR);
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path previous_;
};

TEST_F(PSDSampleDocuments, ApplicationShapedDocument)
{
    const LXSize size{docWidth, docHeight};
    // A 128×96 document at 300 resolution.
    KSPSDWriter writer(size, 300.0f, 1);
    std::vector<std::shared_ptr<StageHolder>> holders;

    auto final = lazyStage("Final", 11, holders, 3, false);
    // The preview layer's stage prepare is replaced with one that returns its own buffer from the
    // portrait, so its holder is never filled.
    final->setLazyPrepare([](KSPSDBitmapLayer&) { return DataBuffer::owning(portraitPixels()); });
    writer.setPreviewLayer(final);

    auto original = std::make_shared<KSPSDBitmapLayer>();
    original->setName("Original");
    original->setNumberOfChannels(3);
    original->setLazyPrepare([](KSPSDBitmapLayer&) { return DataBuffer::owning(portraitPixels()); });
    auto lumetta = std::make_shared<LXPSDGroupOpeningLayer>("Lumetta", 1.0f, true);
    auto bright = std::make_shared<LXPSDGroupOpeningLayer>("Bright-3", 1.0f, true);
    auto base = lazyStage("Base", 0, holders, 3, false);
    auto clean = lazyStage("Clean", 1, holders, 4, false);
    auto detail = lazyStage("Detail", 2, holders, 3, false);
    auto closeBright = std::make_shared<LXPSDGroupClosingLayer>();
    auto redness = lazyStage("Redness Correction", 3, holders, 1, true);
    auto whiten = lazyStage("Whiten Teeth", 4, holders, 1, true);
    auto vibrance = lazyStage("Vibrance", 5, holders, 1, true);
    auto decolor = lazyStage("Decolor", 6, holders, 1, true);
    auto lighten = lazyStage("Lighten and Darken", 7, holders, 3, false);
    auto local = lazyStage("Local Color Adjustments", 8, holders, 3, false);
    auto additive = lazyStage("Additive", 9, holders, 3, false);
    auto look = std::make_shared<LXPSDAdjustmentLayer>();
    auto vignette = lazyStage("Vignette", 10, holders, 3, false);
    auto closeLumetta = std::make_shared<LXPSDGroupClosingLayer>();
    // Group markers enclose their contents: lumetta opens before bright, and closeBright comes
    // before closeLumetta. The record indices checked below follow this order, with Clean at index
    // 4.
    writer.layers() = {original, lumetta, bright, base, clean, detail, closeBright, redness, whiten, vibrance,
                       decolor, lighten, local, additive, look, vignette, closeLumetta};

    // Each closing marker is tied to its opening layer; the order in the list alone does not pair
    // them.
    closeBright->setGroupOpeningLayer(bright);
    closeLumetta->setGroupOpeningLayer(lumetta);
    // Blend keys are four-character codes. identify is expected to report lLit as LinearLight,
    // sLit as SoftLight, lddg as LinearDodge and "mul " as Multiply, as listed below.
    clean->setBlendMode("lLit");
    detail->setBlendMode("lLit");
    lighten->setBlendMode("sLit");
    local->setBlendMode("sLit");
    additive->setBlendMode("lddg");
    vignette->setBlendMode("mul ");
    writer.setHasTransparentLayers(true);
    look->setName("Looks: None");
    // Every lookup uses a different red shift, so each adjustment layer gets a profile of its own.
    ASSERT_TRUE(look->setColorLookup(lookupProfile("here be dragons", 0)));
    ASSERT_TRUE(std::static_pointer_cast<LXPSDAdjustmentLayer>(vibrance)->setColorLookup(lookupProfile("Saturate", 10)));
    ASSERT_TRUE(std::static_pointer_cast<LXPSDAdjustmentLayer>(decolor)->setColorLookup(lookupProfile("Decolor", 20)));
    ASSERT_TRUE(std::static_pointer_cast<LXPSDAdjustmentLayer>(whiten)->setColorLookup(lookupProfile("Whiten Teeth", 30)));
    ASSERT_TRUE(std::static_pointer_cast<LXPSDAdjustmentLayer>(redness)->setColorLookup(lookupProfile("Redness", 40)));
    // Deflate is switched on for a subset only, so both the zlib and the run-length paths of
    // decodeChannel are exercised.
    for (const auto& layer : {original, base, detail, clean, lighten, vignette, local, redness, whiten, vibrance, decolor})
        layer->setUseDeflate(true);
    // The group markers and the look layer get the document size too, not just the pixel layers.
    for (const auto& layer : writer.layers()) layer->setDocumentSize(size);
    writer.setColorProfile(2);

    const fs::path path = samplePath("application.psd");
    LXPSDError error;
    ASSERT_TRUE(writer.writeToFile(path.string(), &error)) << error.message;
    // A holder still holding pixels would mean the writer prepared a stage without releasing it.
    for (const auto& holder : holders) EXPECT_FALSE(holder->pixels) << "every stage was released";

    // Our own reading first: structure, masks, padding and the look profiles.
    const Bytes file = readFile(path.string());
    Document document;
    std::string problem;
    ASSERT_TRUE(parseDocument(file, document, problem)) << problem;
    // Expected to be written negative with transparent layers set; parseDocument uses its
    // magnitude as the record count.
    EXPECT_EQ(document.layerCount, -17);
    ASSERT_EQ(document.records.size(), 17u);
    const Record& cleanRecord = document.records[4];
    EXPECT_EQ(cleanRecord.pascalName, "Clean");
    // The 20 bytes are Clean's mask data, checked only for length here.
    EXPECT_EQ(cleanRecord.maskData.size(), 20u);
    for (size_t i = 0; i < document.records.size(); ++i) {
        const Record& record = document.records[i];
        for (size_t c = 0; c < record.channels.size(); ++c) {
            // Channels of two bytes or fewer hold just a compression code and no samples: these
            // are layers with empty bounds. Every other channel must decode to a full 128×96
            // plane.
            if (record.channels[c].second <= 2) continue;
            Bytes samples;
            EXPECT_TRUE(decodeChannel(document.channelData[i][c], docWidth, docHeight, samples))
                << record.pascalName << " channel " << c;
        }
    }

    // The structural checks above still run on machines without ImageMagick; only the outside
    // reading is skipped.
    if (!haveIdentify()) GTEST_SKIP() << "ImageMagick's identify is not installed";
    std::vector<IdentifiedLayer> images;
    std::string output;
    ASSERT_TRUE(identify(path.string(), images, output)) << output;

    // The composite, then every pixel layer. Group markers and adjustment layers carry
    // no pixels (empty bounds), so the reader lists none for them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Original", "Over"}, {"Base", "Over"}, {"Clean", "LinearLight"}, {"Detail", "LinearLight"},
        {"Lighten and Darken", "SoftLight"}, {"Local Color Adjustments", "SoftLight"}, {"Additive", "LinearDodge"},
        {"Vignette", "Multiply"}};
    // One extra image for the composite at index 0. The preview layer, group markers and
    // adjustment layers add no entries.
    ASSERT_EQ(images.size(), expected.size() + 1) << output;
    EXPECT_EQ(images[0].geometry, "128x96+0+0");
    EXPECT_NE(output.find("icc:description: sRGB"), std::string::npos) << "the sRGB profile is embedded";
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(images[i + 1].label, expected[i].first);
        EXPECT_EQ(images[i + 1].compose, expected[i].second);
        EXPECT_EQ(images[i + 1].geometry, "128x96+0+0");
        // Clean's user mask is half transparent on the right: the reader applied it.
        EXPECT_EQ(images[i + 1].alphaMinimum, expected[i].first == "Clean" ? 128 : 255);
    }
}

TEST_F(PSDSampleDocuments, ImageLayersGroupsAndEffects)
{
    // An opaque document built through the writer's own operations: placed pictures,
    // a group with a drop shadow, and the flattened composite.
    LXPSDWriter writer(LXSize{docWidth, docHeight}, false, LXPSDLayerList{});
    auto portrait = std::make_shared<LXPSDImage>();
    portrait->width = docWidth;
    portrait->height = docHeight;
    portrait->rgba = portraitPixels();
    writer.addLayerWithCGImage(portrait, "Photo");
    // The group is opened with opacity 0.8; the drop shadow set on it should land in the group's
    // record as an lrFX block.
    auto group = writer.openGroupLayerWithName("Inset", 0.8f, true);
    group->dropShadowEffectLayerInformation = std::make_shared<LXPSDDropShadowEffectLayerInformation>();
    group->dropShadowEffectLayerInformation->setEnabled(true);
    group->dropShadowEffectLayerInformation->setSize(5);
    group->dropShadowEffectLayerInformation->setDistance(4);
    group->dropShadowEffectLayerInformation->setAngle(120);
    writer.addLayerWithCGImage(portrait, "Inset photo", 0.5f, LXPoint{64, 40});
    writer.setColorProfile(2);
    LXPSDError error;
    const Bytes file = writer.createPSDDataWithError(&error);
    ASSERT_FALSE(file.empty()) << error.message;

    const fs::path path = samplePath("groups-and-effects.psd");
    // The bytes are written out only so identify can read them; the parsed copy comes from memory.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    Document document;
    std::string problem;
    ASSERT_TRUE(parseDocument(file, document, problem)) << problem;
    // Positive here, unlike the transparent application document.
    EXPECT_EQ(document.layerCount, 4);
    ASSERT_EQ(document.records[3].blocks.size(), 3u);
    EXPECT_EQ(document.records[3].blocks[1].first, "lrFX") << "the group record carries the group's effects";

    if (!haveIdentify()) GTEST_SKIP() << "ImageMagick's identify is not installed";
    std::vector<IdentifiedLayer> images;
    std::string output;
    ASSERT_TRUE(identify(path.string(), images, output)) << output;
    // The composite plus the two photos; the group record carries no pixels of its own.
    ASSERT_EQ(images.size(), 3u) << output;
    EXPECT_EQ(images[1].label, "Photo");
    EXPECT_EQ(images[2].label, "Inset photo");
    EXPECT_EQ(images[2].geometry, "128x96+0+0");
}
