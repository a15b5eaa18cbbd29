// The exported document of an edited synthetic photo, read back with our own reader: its
// 17 records, group structure, blend keys, channel ids, codings, opacities, resolution and
// profile; the pixels of every layer against the engine's own stage renders; and every
// colour-lookup profile against its table.
#include "export_support.h"

#include "gltest.h"
#include "skintest.h"

#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "lutblender.h"
#include "mirovasystem.h"
#include "testoutput.h"
#include "transformgrid.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace psdtest;

namespace {

constexpr int kWidth = 40;    // rows of 160 bytes: render targets pad them to 192 (pitch > width)
constexpr int kHeight = 30;

// Four flat quadrants: red, green / blue, grey.
std::unique_ptr<RgbaImage> quadrantPhoto()
{
    auto image = std::make_unique<RgbaImage>(kWidth, kHeight);
    const uint32_t colours[4] = {bytes4(200, 40, 20, 255), bytes4(30, 180, 60, 255), bytes4(20, 50, 210, 255),
                                 bytes4(128, 128, 128, 255)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) image->at(x, y) = colours[(y < kHeight / 2 ? 0 : 2) + (x < kWidth / 2 ? 0 : 1)];
    return image;
}

// A look that swaps red and blue and inverts green: any swapped axis shows.
std::string writeAsymmetricLook()
{
    std::vector<uint8_t> table(BinLutBytes);
    for (int b = 0; b < 32; ++b)
        for (int g = 0; g < 32; ++g)
            for (int r = 0; r < 32; ++r) {
                uint8_t* t = &table[((b * 32 + g) * 32 + r) * 4];
                t[0] = uint8_t(b * 8), t[1] = uint8_t(255 - g * 8), t[2] = uint8_t(r * 8), t[3] = 255;
            }
    const std::string path = scratchPath("asymmetric.binlut.bin");
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(table.data(), 1, table.size(), file);
    std::fclose(file);
    return path;
}

// The 16-bit input that lies exactly on grid node `index` of a 32-point table.
uint16_t node16(int index)
{
    return uint16_t(std::lround(index * 65535.0 / 31.0));
}

// Applies the profile to grid colours and compares with the table (red first).
void expectProfileApplies(const Bytes& profileData, const std::vector<uint8_t>& table, const std::string& description)
{
    SCOPED_TRACE(description);
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileData.data(), cmsUInt32Number(profileData.size()));
    ASSERT_NE(profile, nullptr);
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_EQ(std::string(text), description);
    // The profile's own table, evaluated in 16 bits without LittleCMS resampling it.
    cmsHTRANSFORM transform =
        cmsCreateMultiprofileTransform(&profile, 1, TYPE_RGB_16, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(transform, nullptr);
    const int nodes[] = {0, 3, 11, 20, 31};
    for (int r : nodes)
        for (int g : nodes)
            for (int b : nodes) {
                const uint16_t in[3] = {node16(r), node16(g), node16(b)};
                uint16_t out[3] = {};
                cmsDoTransform(transform, in, out, 1);
                const uint8_t* expected = &table[size_t((b * 32 + g) * 32 + r) * 4];
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(out[c] / 257.0, expected[c], 1.0)
                        << "node " << r << "," << g << "," << b << " channel " << c;
            }
    cmsDeleteTransform(transform);
    cmsCloseProfile(profile);
}

std::vector<uint8_t> tableBytes(const RgbaImage& image, bool swapRedBlue)
{
    std::vector<uint8_t> bytes(BinLutBytes);
    std::memcpy(bytes.data(), image.pixels(), bytes.size());
    if (swapRedBlue)
        for (size_t i = 0; i < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

// What each record must be.
struct ExpectedRecord {
    const char* name;        // the Pascal name in the record
    const char* blend;
    std::vector<int16_t> ids;
    int coding;              // coding of the channels with pixels: 2 deflate, 1 run-length, 0 none
    int sectionType;         // "lsct" type, -1 when the record has none
};

const std::vector<ExpectedRecord>& expectedRecords()
{
    static const std::vector<ExpectedRecord> records = {
        {"Original", "norm", {0, 1, 2}, 2, -1},
        {"</Layer group>", "pass", {0, 1, 2, -1}, 0, 3},
        {"</Layer group>", "pass", {0, 1, 2, -1}, 0, 3},
        {"Base", "norm", {0, 1, 2}, 2, -1},
        {"Clean", "lLit", {0, 1, 2, -2}, 2, -1},
        {"Detail", "lLit", {0, 1, 2}, 2, -1},
        {"Bright-3", "norm", {0, 1, 2, -1}, 0, 1},
        {"Redness Correction", "norm", {-1, 0, 1, 2, -2}, 2, -1},
        {"Whiten Teeth", "norm", {-1, 0, 1, 2, -2}, 2, -1},
        {"Vibrance", "norm", {-1, 0, 1, 2, -2}, 2, -1},
        {"Decolor", "norm", {-1, 0, 1, 2, -2}, 2, -1},
        {"Lighten and Darken", "sLit", {0, 1, 2}, 2, -1},
        {"Local Color Adjustments", "sLit", {0, 1, 2}, 2, -1},
        {"Additive", "lddg", {0, 1, 2}, 1, -1},
        {"Looks: Test look", "norm", {-1, 0, 1, 2}, 0, -1},
        {"Vignette", "mul ", {0, 1, 2}, 2, -1},
        {"Lumetta", "norm", {0, 1, 2, -1}, 0, 1},
    };
    return records;
}

int sectionType(const Record& record)
{
    for (const auto& [key, data] : record.blocks)
        if (key == "lsct" && data.size() >= 4) return data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
    return -1;
}

} // namespace

class ExportDocument : public GLTest {
protected:
    void TearDown() override { MirovaSystem::destroyInstance(); }
};

TEST_F(ExportDocument, RecordsPixelsAndProfilesOfAnEditedPhoto)
{
    auto photo = quadrantPhoto();
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    writeOriginalFile(*photo);

    // A little of every stage, painted straight into the masks, a look and a vignette.
    Fbo* composite = engine->pipe()->getComposite();
    for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                             "glitter", "ld", "clarity"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        ASSERT_NE(mask, nullptr) << name;
        mask->updateBackbuffer();
        for (int i = 0; i < 4; ++i) mask->plot(composite, 8 + i * 7, 6 + i * 5, 8, 0.6f, kWidth, kHeight);
        mask->releaseBackbuffer();
    }
    engine->setMainLut(writeAsymmetricLook().c_str());
    for (int i = 0; i < 10; ++i) engine->update(0.1f);
    engine->setVignetteAmount(0.6f);

    MirovaPSDExport::Environment environment;
    environment.lookName = "Test look";
    const std::string path = scratchPath("edited.psd");
    const ExportResult result = runExport(path, environment);
    ASSERT_TRUE(result.written) << result.error;

    const Bytes file = readFile(path);
    Document document;
    std::string problem;
    ASSERT_TRUE(parseDocument(file, document, problem)) << problem;
    EXPECT_EQ(document.width, uint32_t(kWidth));
    EXPECT_EQ(document.height, uint32_t(kHeight));
    EXPECT_EQ(document.layerCount, -17) << "17 records, the first alpha channel is the composite's transparency";
    EXPECT_EQ(document.channels, 4);
    EXPECT_DOUBLE_EQ(horizontalResolution(document), 300.0);
    const auto resources = parseResources(document.resources);
    ASSERT_EQ(resources.count(1039), 1u) << "the sRGB profile";
    {
        const Bytes& icc = resources.at(1039);
        cmsHPROFILE srgb = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        ASSERT_NE(srgb, nullptr);
        char text[64] = {};
        cmsGetProfileInfoASCII(srgb, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_EQ(std::string(text), "sRGB");
        cmsCloseProfile(srgb);
    }

    // Every record: name, blend key, opacity, channel ids and codings, group markers.
    ASSERT_EQ(document.records.size(), expectedRecords().size());
    for (size_t i = 0; i < document.records.size(); ++i) {
        const Record& record = document.records[i];
        const ExpectedRecord& expected = expectedRecords()[i];
        SCOPED_TRACE(std::to_string(i) + " " + expected.name);
        EXPECT_EQ(record.pascalName, expected.name);
        EXPECT_EQ(record.blendKey, expected.blend);
        EXPECT_EQ(record.opacity, 255);
        std::vector<int16_t> ids;
        for (const auto& channel : record.channels) ids.push_back(channel.first);
        EXPECT_EQ(ids, expected.ids);
        EXPECT_EQ(sectionType(record), expected.sectionType);
        for (size_t c = 0; c < record.channels.size(); ++c) {
            const Bytes& data = document.channelData[i][c];
            ASSERT_GE(data.size(), 2u);
            const bool empty = (expected.ids.size() == 5 || expected.coding == 0) && c < 4 && expected.ids[c] != -2;
            const int coding = data[0] << 8 | data[1];
            EXPECT_EQ(coding, empty ? 0 : expected.coding) << "channel " << c;
        }
    }

    // Pixels: decoded channel c of a record against byte c of the engine's render of it.
    auto channel = [&](size_t record, size_t c) {
        Bytes samples;
        EXPECT_TRUE(decodeChannel(document.channelData[record][c], kWidth, kHeight, samples)) << record << "/" << c;
        return samples;
    };
    auto expectPlane = [&](const Bytes& plane, const Bytes& render, int byte, bool inverted, const std::string& what) {
        ASSERT_EQ(plane.size(), size_t(kWidth * kHeight)) << what;
        for (size_t p = 0; p < plane.size(); ++p) {
            const int expected = inverted ? 255 - render[p * 4 + byte] : render[p * 4 + byte];
            ASSERT_NEAR(plane[p], expected, 0) << what << " at pixel " << p % kWidth << "," << p / kWidth;
        }
    };

    // "Original" is the photo.
    for (int c = 0; c < 3; ++c) {
        const Bytes plane = channel(0, size_t(c));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(plane[size_t(y * kWidth + x)], byteOf(photo->at(x, y), c)) << "Original " << c;
    }

    struct StageCheck {
        size_t record;
        std::function<Fbo*()> render;
        std::vector<int> channels;   // record channel index -> byte of the render
    };
    const std::vector<StageCheck> stages = {
        {3, [&] { return engine->renderBaseLayer(); }, {2, 1, 0}},
        {4, [&] { return engine->renderCleanLayer(); }, {2, 1, 0}},
        {5, [&] { return engine->renderDetailLayer(); }, {2, 1, 0}},
        {11, [&] { return engine->renderLightenDarkenLayer(); }, {2, 1, 0}},
        {12, [&] { return engine->renderLocalColorLayer(); }, {2, 1, 0}},
        {13, [&] { return engine->renderAdditiveLayer(); }, {2, 1, 0}},
        {15, [&] { return engine->renderVignetteLayer(); }, {2, 1, 0}},
    };
    for (const StageCheck& stage : stages) {
        std::unique_ptr<Fbo> target(stage.render());
        const Bytes render = targetBytes(target.get());
        for (size_t c = 0; c < stage.channels.size(); ++c)   // the render is blue first
            expectPlane(channel(stage.record, c), render, stage.channels[c], false,
                        document.records[stage.record].pascalName + " channel " + std::to_string(c));
    }
    const std::vector<std::pair<size_t, std::function<Fbo*()>>> masks = {
        {7, [&] { return engine->renderRednessMask(); }},
        {8, [&] { return engine->renderWhitenMask(); }},
        {9, [&] { return engine->renderVibranceMask(); }},
        {10, [&] { return engine->renderDecolorMask(); }},
    };
    for (const auto& [record, render] : masks) {
        std::unique_ptr<Fbo> target(render());
        expectPlane(channel(record, 4), targetBytes(target.get()), 2, false, document.records[record].pascalName + " mask");
    }
    // Clean's fourth channel is 255 minus the clean mask, also where rows are padded.
    std::unique_ptr<Fbo> cleanMask(engine->renderCleanMask());
    cleanMask->lockReadOnly();
    EXPECT_GT(cleanMask->referWithImage().pitch(), kWidth) << "render targets pad their rows";
    cleanMask->unlock();
    expectPlane(channel(4, 3), targetBytes(cleanMask.get()), 0, true, "Clean mask");

    // Red lies in channel 0 of "Base" (the red quadrant's corner, away from the blur).
    const size_t red = 0;
    EXPECT_GT(channel(3, 0)[red], 150);
    EXPECT_LT(channel(3, 2)[red], 100);

    // The composite is the "Final" render (stored blue first in the target).
    std::vector<Bytes> planes;
    ASSERT_TRUE(decodeComposite(file, document, planes));
    ASSERT_EQ(planes.size(), 4u);
    std::unique_ptr<Fbo> final(engine->renderFinal(-1, -1));
    const Bytes finalBytes = targetBytes(final.get());
    const int finalByte[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) expectPlane(planes[size_t(c)], finalBytes, finalByte[c], false, "composite " + std::to_string(c));

    // Every lookup profile applies its table.
    std::vector<uint32_t> look(BinLutBytes / 4);
    engine->getLutData(look.data());
    RgbaImage lookImage(reinterpret_cast<uint32_t*>(look.data()), BinLutWidth, BinLutHeight, BinLutWidth);
    std::unique_ptr<RgbaImage> saturate(MirovaSystem::createSaturateLut());
    std::unique_ptr<RgbaImage> decolor(MirovaSystem::createDecolorLut());
    std::unique_ptr<RgbaImage> whiten(loadLutImage("assets/luts/whiten.png.bin"));
    std::unique_ptr<RgbaImage> redness(loadLutImage("assets/luts/remove_red.png.bin"));
    ASSERT_TRUE(whiten && redness);
    const std::vector<uint8_t> lookTable = tableBytes(lookImage, true);
    EXPECT_NE(lookTable[size_t(31) * 4], lookTable[size_t(31 * 32 * 32) * 4]) << "the look is asymmetric";
    expectProfileApplies(colorLookupProfile(document.records[7]), tableBytes(*redness, false), "Redness");
    expectProfileApplies(colorLookupProfile(document.records[8]), tableBytes(*whiten, false), "Whiten Teeth");
    expectProfileApplies(colorLookupProfile(document.records[9]), tableBytes(*saturate, true), "Saturate");
    expectProfileApplies(colorLookupProfile(document.records[10]), tableBytes(*decolor, true), "Decolor");
    expectProfileApplies(colorLookupProfile(document.records[14]), lookTable, "here be dragons");

    // Without the look, red also lies in channel 0 of the composite.
    engine->setMainLut("assets/luts/straight.binlut.bin");
    for (int i = 0; i < 10; ++i) engine->update(0.1f);
    engine->setVignetteAmount(0.0f);
    ASSERT_TRUE(runExport(path, environment).written);
    Document plain;
    const Bytes plainFile = readFile(path);
    ASSERT_TRUE(parseDocument(plainFile, plain, problem)) << problem;
    std::vector<Bytes> plainPlanes;
    ASSERT_TRUE(decodeComposite(plainFile, plain, plainPlanes));
    EXPECT_GT(plainPlanes[0][red], 150);
    EXPECT_LT(plainPlanes[2][red], 100);
}

// The stages are drawn into the document a band of rows at a time: every layer's pixels are
// the stage drawn whole, byte for byte, at odd and even sizes and bands of any height (the
// last one short, or one band for the whole photo), with strokes painted and the grid moved
// across a band's edge. So is the composite: the finished photo drawn in the same bands as
// the album save draws them (renderFinalRows), byte for byte, and within a level of the one
// drawn whole.
TEST_F(ExportDocument, TheStagesDrawnInBandsAreTheStagesDrawnWhole)
{
    struct Size {
        int width, height;
        int bandRows;   // 0: the export's own (about 8 MiB of texels: here one band)
    };
    for (const Size size : {Size{200, 150, 64}, Size{333, 247, 48}, Size{257, 129, 7}, Size{301, 203, 0}}) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " in bands of " + std::to_string(size.bandRows));
        auto photo = loadPortrait(w, h);
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        ASSERT_NE(engine, nullptr);
        writeOriginalFile(*photo);
        // Strokes down the photo through a band's edge, in every mask, and a reshape there.
        Fbo* composite = engine->pipe()->getComposite();
        const float edge = float(size.bandRows ? size.bandRows : h / 2);
        for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                                 "glitter", "ld", "clarity"}) {
            DrawableMask* mask = engine->pipe()->getEditMask(name);
            mask->updateBackbuffer();
            for (int i = 0; i < 8; ++i)
                mask->plot(composite, float(w) * (0.3f + 0.05f * float(i)), edge + float(h) * 0.04f * float(i - 4),
                           float(w) * 0.08f, 0.6f, float(w), float(h));
            mask->releaseBackbuffer();
        }
        TransformGrid& grid = *engine->pipe()->grid;
        grid.backup();
        grid.moveTo(true, float(w) * 0.5f, edge, float(w) * 0.15f, 1.0f, float(w) * 0.03f, float(h) * 0.04f, float(w),
                    float(h));
        grid.releaseBackup();
        engine->setVignetteAmount(0.6f);

        MirovaPSDExport::Environment environment;
        environment.bandRows = size.bandRows;
        const std::string path = scratchPath("bands.psd");
        const ExportResult result = runExport(path, environment);
        ASSERT_TRUE(result.written) << result.error;
        const Bytes file = readFile(path);
        Document document;
        std::string problem;
        ASSERT_TRUE(parseDocument(file, document, problem)) << problem;

        // Record, the stage drawn whole, and the render's byte for each of the record's
        // channels (the render is blue first; -1: 255 minus the clean mask's first byte).
        struct Layer {
            size_t record;
            std::function<Fbo*()> render;
            std::vector<std::pair<size_t, int>> channels;   // record channel, render byte
        };
        const std::vector<Layer> layers = {
            {3, [&] { return engine->renderBaseLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {4, [&] { return engine->renderCleanLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {4, [&] { return engine->renderCleanMask(); }, {{3, -1}}},
            {5, [&] { return engine->renderDetailLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {7, [&] { return engine->renderRednessMask(); }, {{4, 2}}},
            {8, [&] { return engine->renderWhitenMask(); }, {{4, 2}}},
            {9, [&] { return engine->renderVibranceMask(); }, {{4, 2}}},
            {10, [&] { return engine->renderDecolorMask(); }, {{4, 2}}},
            {11, [&] { return engine->renderLightenDarkenLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {12, [&] { return engine->renderLocalColorLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {13, [&] { return engine->renderAdditiveLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
            {15, [&] { return engine->renderVignetteLayer(); }, {{0, 2}, {1, 1}, {2, 0}}},
        };
        for (const Layer& layer : layers) {
            std::unique_ptr<Fbo> target(layer.render());
            const Bytes render = targetBytes(target.get());
            target.reset();
            for (const auto& [c, byte] : layer.channels) {
                const std::string what = document.records[layer.record].pascalName + " channel " + std::to_string(c);
                Bytes plane;
                ASSERT_TRUE(decodeChannel(document.channelData[layer.record][c], w, h, plane))
                    << what;
                ASSERT_EQ(plane.size(), size_t(w) * size_t(h)) << what;
                size_t differing = 0, first = plane.size();
                for (size_t p = 0; p < plane.size(); ++p) {
                    const int expected = byte < 0 ? 255 - render[p * 4] : render[p * 4 + size_t(byte)];
                    if (plane[p] != expected && differing++ == 0) first = p;
                }
                EXPECT_EQ(differing, 0u) << what << ": first at " << first % size_t(w) << "," << first / size_t(w);
            }
        }

        std::vector<Bytes> planes;
        ASSERT_TRUE(decodeComposite(file, document, planes));
        ASSERT_EQ(planes.size(), 4u);
        std::unique_ptr<Fbo> whole(engine->renderFinal(-1, -1));
        const Bytes wholeBytes = targetBytes(whole.get());
        whole.reset();
        const int bandRows = size.bandRows ? size.bandRows : h;
        const size_t rowBytes = size_t(w) * 4;
        Fbo* band = nullptr;
        size_t differing = 0, offWhole = 0;
        int worst = 0;
        for (int top = 0; top < h; top += bandRows) {
            const int rows = std::min(bandRows, h - top);
            band = engine->renderFinalRows(top, rows, band);
            const Bytes bandBytes = targetBytes(band);
            const size_t finalByte[4] = {2, 1, 0, 3};   // the renders are blue first
            for (size_t q = 0; q < size_t(rows) * size_t(w); ++q)
                for (size_t c = 0; c < 4; ++c) {
                    const int coded = planes[c][size_t(top) * size_t(w) + q];
                    const size_t at = q * 4 + finalByte[c];
                    differing += coded != bandBytes[at];
                    const int d = std::abs(coded - int(wholeBytes[size_t(top) * rowBytes + at]));
                    offWhole += d != 0;
                    worst = std::max(worst, d);
                }
        }
        delete band;
        EXPECT_EQ(differing, 0u) << "the composite is the finished photo drawn in the export's bands";
        EXPECT_LE(worst, 1) << "the composite is within a level of the finished photo drawn whole";
        EXPECT_LE(offWhole, size_t(w) * size_t(h) * 4 / 100000) << "values a level off the whole render";
        MirovaSystem::destroyInstance();
    }
}
