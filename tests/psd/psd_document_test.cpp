// The document writers: the frame of the file, resources, the layer section, groups,
// image layers and the composite, and every refusal with its error.
#include "psd_test_support.h"

#include "AppPaths.h"
#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"
#include "LXPSDWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <zlib.h>

using namespace psdtest;
namespace fs = std::filesystem;

namespace {

// Temporary files go to the folder named by LUMETTA_TEMP_DIR when it is set, otherwise to the
// system's temporary folder.
fs::path tempDir()
{
    const char* dir = std::getenv("LUMETTA_TEMP_DIR");
    return dir ? fs::path(dir) : fs::temp_directory_path();
}

// Repeats the given pixel bytes width x height times; the pixel may be of any length.
Bytes solidPixels(int width, int height, Bytes pixel)
{
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return pixels;
}

// A layer with its pixels already stored, four channels unless told otherwise.
std::shared_ptr<KSPSDBitmapLayer> bitmapLayer(const std::string& name, LXSize size, Bytes pixels, int channels = 4)
{
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setName(name);
    layer->setDocumentSize(size);
    layer->setNumberOfChannels(channels);
    layer->setVisibleImageData(DataBuffer::owning(std::move(pixels)));
    return layer;
}

std::shared_ptr<LXPSDImage> image(int width, int height, Bytes pixel)
{
    auto picture = std::make_shared<LXPSDImage>();
    picture->width = width;
    picture->height = height;
    picture->rgba = solidPixels(width, height, std::move(pixel));
    return picture;
}

// A layer whose compressor breaks down part-way through its channels.
class FailingDeflateLayer : public KSPSDBitmapLayer {
protected:
    // The counter is atomic because channels may be deflated on several threads; the first three
    // steps pass through, and every later one reports Z_STREAM_ERROR.
    int deflateStep(z_stream_s& stream, int flush) override
    {
        return ++steps_ > 3 ? Z_STREAM_ERROR : KSPSDBitmapLayer::deflateStep(stream, flush);
    }

private:
    std::atomic<int> steps_{0};
};

// A layer whose compressor throws something other than a lack of memory.
class ThrowingDeflateLayer : public KSPSDBitmapLayer {
protected:
    int deflateStep(z_stream_s&, int) override { throw std::runtime_error("compressor broke down"); }
};

// A failed parse is reported as a test failure, but the partly filled document is still returned.
Document parse(const Bytes& file)
{
    Document document;
    std::string problem;
    EXPECT_TRUE(parseDocument(file, document, problem)) << problem;
    return document;
}

// Image resources by id.
std::map<int, Bytes> resources(const Document& document)
{
    std::map<int, Bytes> found;
    Reader in{document.resources};
    while (in.position + 12 <= document.resources.size()) {
        EXPECT_EQ(in.key(), "8BIM");
        const int id = static_cast<int>(in.u(2));
        in.skip(2);
        const size_t length = in.u(4);
        found[id] = Bytes(document.resources.begin() + in.position, document.resources.begin() + in.position + length);
        in.skip(length + length % 2);
    }
    // Ending exactly at the section's size shows no entry was cut short or left stray bytes.
    EXPECT_EQ(in.position, document.resources.size());
    return found;
}

// Decodes the composite's run-length rows: one vector per channel.
std::vector<Bytes> composite(const Bytes& file, const Document& document)
{
    // The composite starts with compression 1 for run-length, then one 2-byte length for every row
    // of every channel, then the rows, all of one channel before the next.
    Reader in{file, document.imageDataOffset};
    EXPECT_EQ(in.u(2), 1u);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < document.height * static_cast<size_t>(document.channels); ++i) lengths.push_back(in.u(2));
    std::vector<Bytes> channels(document.channels);
    size_t row = 0;
    for (int c = 0; c < document.channels; ++c) {
        for (uint32_t r = 0; r < document.height; ++r, ++row) {
            size_t used = 0;
            // Each row is unpacked to the document's width; used tells how far to move to the next
            // row.
            EXPECT_TRUE(unpackBits(file.data() + in.position, lengths[row], document.width, channels[c], &used));
            in.skip(used);
        }
    }
    // The composite must be the last thing in the file.
    EXPECT_EQ(in.position, file.size());
    return channels;
}

// Runs a test body with the bundle set to a folder of its own.
class BundleDirectory {
public:
    // Points the bundle at a fresh temporary folder with an empty assets/profiles folder, so each
    // test sees only the profiles it adds.
    BundleDirectory() : dir_(tempDir() / "bundle")
    {
        fs::create_directories(dir_ / "assets" / "profiles");
        apppaths::setBundleDirectory(dir_.string());
    }
    ~BundleDirectory() { apppaths::setBundleDirectory(""); }   // the real bundle again
    // Writes a profile file under the given name with an .icc suffix.
    void addProfile(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(dir_ / "assets" / "profiles" / (name + ".icc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    fs::path dir_;
};

} // namespace

TEST(PSDDocument, TwoByTwoDocumentFrame)
{
    // A 2 x 2 document with one RGBA layer, checked down to its header bytes.
    LXPSDWriter writer(LXSize{2, 2});
    writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {1, 2, 3, 4})));
    const Bytes file = writer.createPSDData();
    ASSERT_FALSE(file.empty());

    // The header: "8BPS", version 1, six zero bytes, 4 channels, height and width 2, 8 bits a
    // channel, colour mode 3.
    EXPECT_EQ(toHex(Bytes(file.begin(), file.begin() + 26)),
              toHex(cat({ascii("8BPS"), hex("0001 000000000000 0004 00000002 00000002 0008 0003")})));
    // An empty colour mode section, then image resources of 0x2A = 42 bytes.
    EXPECT_EQ(toHex(Bytes(file.begin() + 26, file.begin() + 34)), toHex(hex("00000000 0000002A")));

    const Document document = parse(file);
    // The layer section is the layer information plus four more bytes.
    EXPECT_EQ(document.layerSectionLength, document.layerInfoLength + 4);
    EXPECT_EQ(document.layerCount, -1) << "a transparent composite needs a negative layer count";
    ASSERT_EQ(document.records.size(), 1u);
    const std::vector<Bytes> channels = composite(file, document);
    ASSERT_EQ(channels.size(), 4u);
    // The composite's transparency channel is all zero, since nothing was drawn into it.
    EXPECT_EQ(channels[3], zeros(4)) << "nothing was drawn into the transparent composite";

    const auto found = resources(document);
    // Resolution is stored as 16.16 fixed point, so 00480000 is 72, with units 1 and 1; no profile
    // resource is written by default.
    EXPECT_EQ(toHex(found.at(1005)), toHex(hex("00480000 0001 0001 00480000 0001 0001")));
    EXPECT_EQ(toHex(found.at(1024)), toHex(hex("0000")));
    EXPECT_EQ(found.count(1039), 0u);
}

TEST(PSDDocument, MetadataResourcesCarryTheirBytesWhole)
{
    // Odd and even lengths: each resource is padded to an even length, and none is written
    // for empty data.
    const Bytes exif = hex("4D 4D 00 2A 00 00 00 08 00"), iptc = hex("1C 02 19 00 04 61 62 63 64"),
                xmp = hex("3C 3F 78 70 61 63 6B 65 74 3F 3E 0A");
    const struct {
        Bytes exif, iptc, xmp;
    } cases[] = {{exif, iptc, xmp}, {exif, {}, xmp}, {{}, {}, {}}};
    for (const auto& c : cases) {
        LXPSDWriter writer(LXSize{2, 2});
        writer.setColorProfile(0);
        writer.setMetadata(c.exif, c.iptc, c.xmp);
        writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {0, 0, 0, 0})));
        const Document document = parse(writer.createPSDData());
        // Even with an odd-length payload such as the 9-byte Exif, the whole section stays even.
        EXPECT_EQ(document.resources.size() % 2, 0u);
        const auto found = resources(document);
        // The resource ids the writer uses: 1058 for Exif, 1028 for IPTC and 1060 for XMP.
        const std::pair<int, const Bytes*> expected[] = {{1058, &c.exif}, {1028, &c.iptc}, {1060, &c.xmp}};
        for (const auto& [id, bytes] : expected) {
            SCOPED_TRACE(id);
            ASSERT_EQ(found.count(id), bytes->empty() ? 0u : 1u);
            if (!bytes->empty()) EXPECT_EQ(toHex(found.at(id)), toHex(*bytes));
        }
        EXPECT_EQ(toHex(found.at(1024)), toHex(hex("0000"))) << "the resources before them are untouched";
    }
}

TEST(PSDDocument, ResolutionPerCentimetreIsStoredPerInch)
{
    // 100 pixels per centimetre times 2.54 is 254 per inch, which is the value the writer reports.
    LXPSDWriter writer(LXSize{2, 2}, 100.0f, 2);
    EXPECT_NEAR(writer.documentResolution().hResolution, 254.0f, 1e-3);
    EXPECT_NEAR(writer.documentResolution().vResolution, 254.0f, 1e-3);
    writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {0, 0, 0, 0})));
    const auto found = resources(parse(writer.createPSDData()));
    // 254 is 0x00FE in the fixed-point integer part, and the unit 2 is kept.
    EXPECT_EQ(toHex(found.at(1005)), toHex(hex("00FE0000 0002 0001 00FE0000 0002 0001")));

    LXPSDWriter perInch(LXSize{2, 2}, 300.0f, 1);
    perInch.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {0, 0, 0, 0})));
    const Bytes perInchResolution = resources(parse(perInch.createPSDData())).at(1005);
    // 300 per inch is 0x012C with unit 1; only the first six bytes are compared.
    EXPECT_EQ(toHex(Bytes(perInchResolution.begin(), perInchResolution.begin() + 6)), toHex(hex("012C0000 0001")));
}

TEST(PSDDocument, ColourProfileResource)
{
    BundleDirectory bundle;
    const Bytes srgb = ICCProfileConverter::sRGBProfile();
    ASSERT_FALSE(srgb.empty());
    bundle.addProfile("sRGB", srgb);
    bundle.addProfile("GenericRGB", hex("01 02 03 04 05 06 07"));

    const struct {
        int profile;
        bool present;
        Bytes bytes;
    } cases[] = {{2, true, srgb}, {1, true, hex("01 02 03 04 05 06 07")}, {0, false, {}}, {3, false, {}}, {7, false, {}}};
    for (const auto& profileCase : cases) {
        SCOPED_TRACE(profileCase.profile);
        LXPSDWriter writer(LXSize{2, 2});
        writer.setColorProfile(profileCase.profile);
        writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {0, 0, 0, 0})));
        const Document document = parse(writer.createPSDData());
        EXPECT_EQ(document.resources.size() % 2, 0u);
        const auto found = resources(document);
        ASSERT_EQ(found.count(1039), profileCase.present ? 1u : 0u);
        if (profileCase.present) {
            // The embedded resource is the profile file byte for byte.
            EXPECT_EQ(found.at(1039), profileCase.bytes);
        }
    }
}

TEST(PSDDocument, LayerInformationIsPaddedToEven)
{
    bool sawPad = false;
    // Widths 1 to 6 with 1 to 4 deflated channels give records of several lengths, so some should
    // need a pad byte.
    for (int width = 1; width <= 6; ++width) {
        for (int channels = 1; channels <= 4; ++channels) {
            LXPSDWriter writer(LXSize{static_cast<double>(width), 1});
            auto layer = bitmapLayer("P", {static_cast<double>(width), 1}, solidPixels(width, 1, {9, 8, 7, 6}), channels);
            layer->setUseDeflate(true);
            writer.layers().push_back(layer);
            const Document document = parse(writer.createPSDData());
            EXPECT_EQ(document.layerInfoLength % 2, 0u);
            sawPad = sawPad || document.layerInfoPadded;
        }
    }
    // Proves the loop reached at least one odd length, so the even check was not passed trivially.
    EXPECT_TRUE(sawPad) << "no case needed a pad byte";
}

// Two groups are opened and none closed; writing closes them, the inner one first.
TEST(PSDDocument, GroupsLeftOpenAreClosedInnermostFirst)
{
    LXPSDWriter writer(LXSize{4, 4});
    auto outer = writer.openGroupLayerWithName("Outer");
    auto inner = writer.openGroupLayerWithName("Inner", 0.5f, true);
    const Bytes file = writer.createPSDData();
    ASSERT_EQ(writer.layers().size(), 4u);
    auto first = std::dynamic_pointer_cast<LXPSDGroupClosingLayer>(writer.layers()[2]);
    auto second = std::dynamic_pointer_cast<LXPSDGroupClosingLayer>(writer.layers()[3]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->groupOpeningLayer(), inner);
    EXPECT_EQ(second->groupOpeningLayer(), outer);

    const Document document = parse(file);
    ASSERT_EQ(document.records.size(), 4u);
    for (const Record& record : document.records) {
        EXPECT_EQ(record.top | record.left | record.bottom | record.right, 0) << "group markers have empty bounds";
        // Every marker channel is just 0000, a compression code with no data, because the bounds
        // are empty.
        for (const Bytes& channel : document.channelData[&record - &document.records[0]]) EXPECT_EQ(channel, hex("0000"));
    }
    EXPECT_EQ(document.records[2].pascalName, "Inner");
    // Opacity 0.5 of 255 is stored as 128.
    EXPECT_EQ(document.records[2].opacity, 128);
    EXPECT_EQ(document.records[3].pascalName, "Outer");
}

TEST(PSDDocument, ClosingWithoutAnOpenGroupIsAnError)
{
    LXPSDWriter writer(LXSize{4, 4});
    LXPSDError error;
    // Code 3 in the writer's error domain, with this exact message.
    EXPECT_EQ(writer.closeCurrentGroupLayerWithError(&error), nullptr);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.domain, LXPSDWriterErrorDomain);
    EXPECT_EQ(error.message, "There is no opened layer to close");

    writer.openGroupLayerWithName("A");
    ASSERT_TRUE(writer.closeCurrentGroupLayerWithError(nullptr));
    // The error is cleared so a code left from the first failure cannot pass the second check.
    error = {};
    EXPECT_EQ(writer.closeCurrentGroupLayerWithError(&error), nullptr);
    EXPECT_EQ(error.code, 3);
    // Only the opening layer and its closing layer remain; the refused close added nothing.
    EXPECT_EQ(writer.layers().size(), 2u);
}

TEST(PSDDocument, DocumentWithoutVisibleLayersIsRefused)
{
    LXPSDWriter writer(LXSize{10, 10});
    // A 5 x 5 picture placed at x = 20 lies wholly outside the 10-wide document, so the layer has
    // no valid size.
    writer.addLayerWithCGImage(image(5, 5, {1, 1, 1, 255}), "Away", 1.0f, LXPoint{20, 0});
    EXPECT_FALSE(writer.layers()[0]->hasValidSize());
    LXPSDError error;
    EXPECT_TRUE(writer.createPSDDataWithError(&error).empty());
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "No visible layers in the document");

    LXPSDWriter empty;
    // A writer built with no arguments refuses to flatten the layer, with code 1.
    EXPECT_EQ(empty.addLayerToFlattenedContext(*writer.layers()[0], &error), false);
    EXPECT_EQ(error.code, 1);
}

TEST(PSDDocument, ImageLayersAreCutToTheDocument)
{
    LXPSDWriter writer(LXSize{60, 40});
    auto layer = writer.addLayerWithCGImage(image(100, 50, {200, 100, 50, 255}), "Wide", 0.5f, LXPoint{-20, 10});
    // The 100 x 50 picture at (-20, 10) in a 60 x 40 document loses 20 columns on the left and
    // keeps 40 - 10 = 30 rows: crop (20, 0, 60, 30), placed at (0, 10).
    const LXRect crop = layer->imageCropRegion();
    const LXRect region = layer->imageInDocumentRegion();
    EXPECT_EQ(std::vector<double>({crop.x, crop.y, crop.width, crop.height}), std::vector<double>({20, 0, 60, 30}));
    EXPECT_EQ(std::vector<double>({region.x, region.y, region.width, region.height}), std::vector<double>({0, 10, 60, 30}));

    LXPSDLayer wider;
    wider.setDocumentSize({100, 10});
    wider.setImage(image(200, 10, {0, 0, 0, 255}));
    wider.setOffset({-50, 0});
    const LXRect widerCrop = wider.imageCropRegion();
    // A 200-wide picture at -50 in a 100-wide document is cut from x = 50 for 100 pixels.
    EXPECT_EQ(std::vector<double>({widerCrop.x, widerCrop.width}), std::vector<double>({50, 100}));

    const Bytes file = writer.createPSDData();
    const Document document = parse(file);
    ASSERT_EQ(document.records.size(), 1u);
    EXPECT_EQ(document.records[0].opacity, 128);
    Bytes red;
    // The layer's channel covers the whole 60 x 40 document, so row 9, above the picture, decodes
    // as 0 and row 10 as the picture's 200.
    ASSERT_TRUE(decodeChannel(document.channelData[0][0], 60, 40, red));
    EXPECT_EQ(red[9 * 60], 0) << "rows above the picture are transparent";
    EXPECT_EQ(red[10 * 60], 200);
    EXPECT_EQ(red[39 * 60 + 59], 200);

    // The flattened composite holds the picture at half opacity over transparency.
    const std::vector<Bytes> channels = composite(file, document);
    // Row 20, column 5 lies in the picture: red 200 at half opacity is about 100, with alpha about
    // 128; row 5 lies above it and has alpha 0.
    EXPECT_NEAR(channels[0][20 * 60 + 5], 100, 1);
    EXPECT_NEAR(channels[3][20 * 60 + 5], 128, 1);
    EXPECT_EQ(channels[3][5 * 60 + 5], 0);
}

TEST(PSDDocument, OpaqueDocumentsHaveThreeChannelsAndWhitePads)
{
    // Built with false and an empty layer list, the document has three channels and a positive
    // layer count.
    LXPSDWriter writer(LXSize{4, 4}, false, LXPSDLayerList{});
    writer.addLayerWithCGImage(image(2, 2, {10, 20, 30, 255}), "Small", 1.0f, LXPoint{1, 1});
    const Bytes file = writer.createPSDData();
    const Document document = parse(file);
    EXPECT_EQ(document.channels, 3);
    EXPECT_EQ(document.layerCount, 1);
    ASSERT_EQ(document.records[0].channels.size(), 3u);
    Bytes green;
    ASSERT_TRUE(decodeChannel(document.channelData[0][1], 4, 4, green));
    // The 2 x 2 picture at (1, 1) gives green 0x14 = 20 in the middle four pixels, and every pixel
    // outside it is padded with FF.
    EXPECT_EQ(green, hex("FF FF FF FF  FF 14 14 FF  FF 14 14 FF  FF FF FF FF"));
    EXPECT_EQ(composite(file, document).size(), 3u);
}

TEST(PSDDocument, MasksAndAdjustmentsInRecords)
{
    LXPSDWriter writer(LXSize{3, 2});
    writer.layers().push_back(bitmapLayer("Masked", {3, 2}, solidPixels(3, 2, {1, 2, 3, 4})));
    auto masked = std::make_shared<LXPSDAdjustmentLayer>();
    masked->setName("Lookup");
    masked->setDocumentSize({3, 2});
    masked->setNumberOfChannels(1);
    masked->setUseDeflate(true);
    masked->setVisibleImageData(DataBuffer::owning(solidPixels(3, 2, {77, 0, 0, 0})));
    masked->setColorLookup(hex("01 02 03 04"));
    writer.layers().push_back(masked);
    auto look = std::make_shared<LXPSDAdjustmentLayer>();
    look->setName("Looks: None");
    look->setColorLookup(hex("01 02 03"));
    writer.layers().push_back(look);

    const Document document = parse(writer.createPSDData());
    ASSERT_EQ(document.records.size(), 3u);
    // Mask data: zero top and left, bottom 2 and right 3, default colour FF, flags 0 and two pad
    // bytes.
    const Bytes maskData = hex("00000000 00000000 00000002 00000003 FF 00 0000");
    EXPECT_EQ(toHex(document.records[0].maskData), toHex(maskData));
    // The plain bitmap layer's fourth channel entry carries id -2.
    EXPECT_EQ(document.records[0].channels[3].first, -2);
    EXPECT_EQ(toHex(document.records[1].maskData), toHex(maskData));
    // Adjustment layers: empty bounds, four empty colour channels, then the mask.
    const std::vector<int16_t> maskedIds = {-1, 0, 1, 2, -2};
    ASSERT_EQ(document.records[1].channels.size(), maskedIds.size());
    for (size_t c = 0; c < maskedIds.size(); ++c) EXPECT_EQ(document.records[1].channels[c].first, maskedIds[c]);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(document.channelData[1][c], hex("0000"));
    EXPECT_EQ(document.records[1].bottom | document.records[1].right, 0);
    EXPECT_EQ(document.records[1].flags, 24);
    Bytes mask;
    ASSERT_TRUE(decodeChannel(document.channelData[1][4], 3, 2, mask));
    // The mask holds the first byte of each stored pixel, 77, for all six pixels.
    EXPECT_EQ(mask, Bytes(6, 77));
    // The second adjustment layer has no size and no pixels, so it has no mask, just the four
    // channels and two blocks, clrL then luni.
    EXPECT_EQ(document.records[2].channels.size(), 4u);
    EXPECT_TRUE(document.records[2].maskData.empty());
    ASSERT_EQ(document.records[2].blocks.size(), 2u);
    EXPECT_EQ(document.records[2].blocks[0].first, "clrL");
    EXPECT_EQ(document.records[2].blocks[1].first, "luni");
}

TEST(PSDDocument, PreprocessUnpremultipliesAndFlips)
{
    LXPSDWriter writer(LXSize{1, 2});
    // Two one-pixel rows: a half-transparent pixel 40 20 00 80 over a fully transparent one.
    auto layer = bitmapLayer("P", {1, 2}, hex("40 20 00 80  00 00 00 00"));
    layer->setShouldUnpremultiplyLayerData(true);
    layer->setShouldFlipLayerData(true);
    writer.layers().push_back(layer);
    ASSERT_FALSE(writer.createPSDData().empty());
    EXPECT_EQ(toHex(Bytes(layer->visibleImageData()->bytes(), layer->visibleImageData()->bytes() + 8)),
              toHex(hex("FF FF FF 00  7F 3F 00 80")));
}

TEST(PSDEffects, SettersClampAndOpacityBytes)
{
    LXPSDDropShadowEffectLayerInformation shadow;
    shadow.setOpacity(150);
    // Opacity is clamped to 0 to 100; size, distance and angle are clamped to 250, 30000 and -360.
    EXPECT_EQ(shadow.opacity(), 100);
    EXPECT_EQ(shadow.opacity255(), 254);
    shadow.setOpacity(-5);
    EXPECT_EQ(shadow.opacity(), 0);
    shadow.setSize(300);
    shadow.setDistance(40000);
    shadow.setAngle(-400);
    EXPECT_EQ(std::vector<int64_t>({shadow.size(), shadow.distance(), shadow.angle()}),
              std::vector<int64_t>({250, 30000, -360}));
    LXPSDBevelEffectLayerInformation bevel;
    bevel.setHighlightOpacity(255);
    EXPECT_EQ(bevel.highlightOpacity(), 100);
    // The test pins the byte values: 50 gives 127, 20 gives 51, and 100 gives 254.
    EXPECT_EQ(lxEffectOpacity255(50), 127);
    EXPECT_EQ(lxEffectOpacity255(20), 51);
}

TEST(PSDEffects, BlockOnlyWithAnEnabledEffect)
{
    // A drop shadow that is present but not enabled writes no effects block.
    LXPSDLayer layer;
    layer.dropShadowEffectLayerInformation = std::make_shared<LXPSDDropShadowEffectLayerInformation>();
    MemoryData none;
    layer.writeEffectsLayerOn(none);
    EXPECT_EQ(none.length(), 0u);

    layer.dropShadowEffectLayerInformation.reset();
    layer.solidFillEffectLayerInformation = std::make_shared<LXPSDSolidFillEffectLayerInformation>();
    layer.solidFillEffectLayerInformation->setEnabled(true);
    MemoryData block;
    layer.writeEffectsLayerOn(block);
    // With one effect enabled, all seven records are written, 406 bytes in all.
    ASSERT_EQ(block.length(), 406u);
    const Bytes& bytes = block.bytes();
    // Record starts: common state, drop shadow, inner shadow, outer glow, inner glow, bevel, solid fill.
    const size_t starts[] = {16, 35, 98, 161, 215, 270, 360};
    const char* keys[] = {"cmnS", "dsdw", "isdw", "oglw", "iglw", "bevl", "sofi"};
    // Each record's four-letter key sits four bytes into it.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(std::string(bytes.begin() + starts[i] + 4, bytes.begin() + starts[i] + 8), keys[i]);
    EXPECT_EQ(bytes[35 + 50], 0) << "the missing drop shadow is not enabled";
    // The solid fill's enabled byte is set, while the absent drop shadow's stays 0.
    EXPECT_EQ(bytes[360 + 12 + 4 + 8 + 10 + 1], 1) << "the solid fill is enabled";
}

TEST(PSDWriteToFile, CompositeComesFromTheLazyPreviewLayer)
{
    // The composite comes from a lazily prepared preview layer whose rows are 4 pixels apart in a
    // 3-wide document.
    const fs::path path = tempDir() / "preview.psd";
    KSPSDWriter writer(LXSize{3, 2}, 300.0f, 1);
    writer.layers().push_back(bitmapLayer("L", {3, 2}, solidPixels(3, 2, {5, 6, 7, 8})));
    // The preview's rows lie 4 pixels apart; the fourth pixel of each row is not part of the picture.
    const Bytes previewPixels = hex("01 02 03 FF 04 05 06 FF 07 08 09 FF EE EE EE EE"
                                    "0A 0B 0C FF 0D 0E 0F FF 10 11 12 FF EE EE EE EE");
    auto preview = std::make_shared<KSPSDBitmapLayer>();
    preview->setDocumentSize({3, 2});
    preview->setPitch(4);
    DataRef released;
    preview->setLazyPrepare([&](KSPSDBitmapLayer&) { return DataBuffer::owning(previewPixels); });
    preview->setLazyRelease([&](KSPSDBitmapLayer&, DataRef data) { released = data; });
    writer.setPreviewLayer(preview);

    ASSERT_TRUE(writer.writeToFile(path.string()));
    // writeToFile leaves no .partial file once it succeeds.
    EXPECT_FALSE(fs::exists(path.string() + ".partial"));
    ASSERT_TRUE(released);
    // The release callback gets the buffer that prepare gave, all 32 bytes.
    EXPECT_EQ(released->length(), previewPixels.size()) << "the release gets the composite it was given";

    const Bytes file = readFile(path.string());
    const Document document = parse(file);
    const std::vector<Bytes> channels = composite(file, document);
    // The padding pixel of each row is skipped: red is 01 04 07 0A 0D 10, blue 03 06 09 0C 0F 12,
    // and alpha is all FF.
    EXPECT_EQ(channels[0], hex("01 04 07 0A 0D 10"));
    EXPECT_EQ(channels[2], hex("03 06 09 0C 0F 12"));
    EXPECT_EQ(channels[3], Bytes(6, 0xFF));
}

TEST(PSDWriteToFile, ACompositeReadByRowsWritesTheSameBytesABatchOfRowsAtATime)
{
    // Taller than two batches of rows, with runs and noise so that the rows code unevenly.
    const int width = 23, height = 1100;
    Bytes pixels(size_t(width) * height * 4);
    std::mt19937 random(7);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i / 4 / 5) % 3 ? static_cast<uint8_t>(i / (4 * width) % 251) : static_cast<uint8_t>(random());
    const auto write = [&](const fs::path& path, const std::function<void(KSPSDBitmapLayer&)>& source) {
        KSPSDWriter writer(LXSize{double(width), double(height)}, 300.0f, 1);
        writer.layers().push_back(bitmapLayer("L", {double(width), double(height)}, solidPixels(width, height, {5, 6, 7, 8})));
        auto preview = std::make_shared<KSPSDBitmapLayer>();
        preview->setDocumentSize({double(width), double(height)});
        source(*preview);
        writer.setPreviewLayer(preview);
        LXPSDError error;
        const bool written = writer.writeToFile(path.string(), &error);
        // Returns 0 on success or the error code, so both ways can be compared with ASSERT_EQ.
        return written ? 0 : error.code;
    };

    const fs::path whole = tempDir() / "composite-whole.psd";
    ASSERT_EQ(write(whole, [&](KSPSDBitmapLayer& preview) {
                  preview.setLazyPrepare([&](KSPSDBitmapLayer&) { return DataBuffer::owning(pixels); });
              }),
              0);

    const fs::path byRows = tempDir() / "composite-rows.psd";
    int readied = 0, released = 0;
    int64_t rowsRead = 0, mostAtOnce = 0;
    ASSERT_EQ(write(byRows, [&](KSPSDBitmapLayer& preview) {
                  preview.setPrepareAhead([&](KSPSDBitmapLayer&) { ++readied; });
                  preview.setRowSource([&](int64_t y0, int64_t rows, uint8_t* to) {
                      // Rows may be read only after prepareAhead has run, exactly once.
                      EXPECT_EQ(readied, 1) << "rows are read once the composite is made ready";
                      std::copy_n(pixels.begin() + y0 * width * 4, rows * width * 4, to);
                      rowsRead += rows;
                      mostAtOnce = std::max(mostAtOnce, rows);
                      return true;
                  });
                  preview.setLazyRelease([&](KSPSDBitmapLayer&, DataRef) { ++released; });
              }),
              0);
    EXPECT_EQ(readFile(byRows.string()), readFile(whole.string()));
    EXPECT_EQ(readied, 1);
    EXPECT_EQ(released, 1) << "the rows' source is let go once the composite is written";
    // At most 512 rows in one request.
    EXPECT_LE(mostAtOnce, 512) << "never more than a batch of the composite's rows at once";
    // Each row is read once in all: the four channels are coded from one read.
    EXPECT_EQ(rowsRead, height) << "each row once: the four channels are coded from one read";

    // A source that cannot give its rows fails the write, with nothing left behind.
    const fs::path failed = tempDir() / "composite-failed.psd";
    EXPECT_EQ(write(failed, [&](KSPSDBitmapLayer& preview) {
                  // Rows from 512 on cannot be read, so the second batch fails: code 4, and
                  // neither the file nor a .partial remains.
                  preview.setRowSource([](int64_t y0, int64_t, uint8_t*) { return y0 < 512; });
              }),
              4);
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_FALSE(fs::exists(failed.string() + ".partial"));
    fs::remove(whole);
    fs::remove(byRows);
}

TEST(PSDWriteToFile, RefusalsLeaveNoFileAndKeepTheOldOne)
{
    const fs::path path = tempDir() / "refused.psd";
    // An older file at the path must still be there, unchanged, after every refusal.
    std::ofstream(path) << "previous document";
    const auto previewOf = [](LXSize size) {
        auto preview = std::make_shared<KSPSDBitmapLayer>();
        preview->setDocumentSize(size);
        preview->setVisibleImageData(DataBuffer::zeroed(static_cast<size_t>(size.width * size.height * 4)));
        return preview;
    };

    // A second layer, deflated by the given layer.
    const auto deflatedBy = [&previewOf](std::shared_ptr<KSPSDBitmapLayer> layer) {
        return [&previewOf, layer](KSPSDWriter& w) {
            w.setPreviewLayer(previewOf({2, 2}));
            layer->setDocumentSize({2, 2});
            layer->setUseDeflate(true);
            layer->setVisibleImageData(DataBuffer::owning(solidPixels(2, 2, {9, 8, 7, 6})));
            w.layers().push_back(layer);
        };
    };

    struct RefusalCase {
        const char* name;
        std::function<void(KSPSDWriter&)> configure;
        std::string path;
        int code;
    };
    // Codes: 4 with no composite, 5 for a 30001-wide document, 7 for a layer without pixels or
    // whose channel coding fails or throws, 6 for an unwritable folder.
    const RefusalCase cases[] = {
        {"no composite", [](KSPSDWriter&) {}, path.string(), 4},
        {"too wide", [&](KSPSDWriter& w) { w.setDocumentSize({30001, 2}); }, path.string(), 5},
        {"layer without pixels",
         [&](KSPSDWriter& w) {
             w.setPreviewLayer(previewOf({2, 2}));
             auto empty = std::make_shared<KSPSDBitmapLayer>();
             empty->setDocumentSize({2, 2});
             w.layers().push_back(empty);
         },
         path.string(), 7},
        {"a channel that fails to compress", deflatedBy(std::make_shared<FailingDeflateLayer>()), path.string(), 7},
        {"a channel whose coder throws", deflatedBy(std::make_shared<ThrowingDeflateLayer>()), path.string(), 7},
        {"unwritable folder", [&](KSPSDWriter& w) { w.setPreviewLayer(previewOf({2, 2})); },
         (tempDir() / "no-such-folder" / "x.psd").string(), 6},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        KSPSDWriter writer(LXSize{2, 2});
        writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {1, 1, 1, 1})));
        refusal.configure(writer);
        LXPSDError error;
        EXPECT_FALSE(writer.writeToFile(refusal.path, &error));
        EXPECT_EQ(error.code, refusal.code);
        EXPECT_FALSE(error.message.empty());
        // No refusal leaves a .partial file, and each gives a message.
        EXPECT_FALSE(fs::exists(refusal.path + ".partial"));
    }
    std::string kept;
    // The older document's first line is still there after all the refusals.
    std::getline(std::ifstream(path), kept);
    EXPECT_EQ(kept, "previous document");
}

TEST(PSDWriteToFile, FlattenedDataGetterTakesTheFirstPixelLayer)
{
    KSPSDWriter writer(LXSize{2, 1});
    writer.openGroupLayerWithName("G");
    // With only a group layer, the flattened data is zeros of the document size: 2 x 1 x 4 = 8
    // bytes.
    EXPECT_EQ(writer.flattenedData()->length(), 8u) << "no pixel layer: zero data of the document size";
    auto layer = bitmapLayer("L", {2, 1}, hex("01 02 03 04 05 06 07 08"));
    writer.layers().push_back(std::make_shared<LXPSDAdjustmentLayer>());
    writer.layers().push_back(layer);
    // The adjustment layer is passed over, and the bitmap layer's own buffer is returned.
    EXPECT_EQ(writer.flattenedData(), layer->visibleImageData());
}

TEST(PSDDocument, ProfilesOneAndThreeEmbedTheBundlesProfiles)
{
    // The real bundle, as the application runs with it.
    const fs::path previous = fs::current_path();
    // Works from the real bundle folder so the relative assets/profiles paths resolve.
    fs::current_path(LUMETTA_BUNDLE_DIR);
    for (const auto& [profile, name] : {std::pair<int, const char*>{1, "GenericRGB"}, {3, "AdobeRGB1998"}}) {
        SCOPED_TRACE(name);
        std::ifstream file(std::string("assets/profiles/") + name + ".icc", std::ios::binary);
        ASSERT_TRUE(file);
        const Bytes bundled((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // More than 128 bytes, since an ICC profile begins with a 128-byte header.
        ASSERT_GT(bundled.size(), 128u);
        LXPSDWriter writer(LXSize{2, 2});
        writer.setColorProfile(profile);
        writer.layers().push_back(bitmapLayer("L", {2, 2}, solidPixels(2, 2, {0, 0, 0, 0})));
        const auto found = resources(parse(writer.createPSDData()));
        ASSERT_EQ(found.count(1039), 1u);
        // Profile 1 embeds GenericRGB and 3 embeds AdobeRGB1998, byte for byte.
        EXPECT_EQ(found.at(1039), bundled);
    }
    fs::current_path(previous);
}

namespace {

// Noisy pixels with runs, different for every seed.
Bytes noisyPixels(int width, int height, uint32_t seed)
{
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i / 4 / 9) % 2 ? static_cast<uint8_t>(seed * 17 + i % 4) : static_cast<uint8_t>(random());
    return pixels;
}

// A document of lazily prepared layers that counts how many hold their pixels at once.
struct CountedDocument {
    // 4 channels x 300 rows gives 1200 composite rows, more than two batches of 512.
    static constexpr int width = 37, height = 300;   // the composite's 4 x 300 rows span batches
    struct Shape {
        int channels;
        bool deflate;
    };
    // Seven layers mixing one, three and four channels, deflated and run-length.
    std::vector<Shape> shapes{{3, true}, {4, true}, {1, true}, {1, false}, {3, false}, {4, true}, {3, true}};
    std::vector<Bytes> pixels;
    Bytes previewPixels = noisyPixels(width, height, 99);
    std::mutex mutex;
    // holding counts layers prepared but not yet released; mostHolding is its peak.
    int holding = 0, mostHolding = 0, prepared = 0, released = 0;

    // badLayer: that layer's prepare gives too few bytes (-1: none does).
    void fill(KSPSDWriter& writer, int badLayer)
    {
        for (size_t i = 0; i < shapes.size(); ++i) {
            pixels.push_back(noisyPixels(width, height, static_cast<uint32_t>(i)));
            auto layer = std::make_shared<KSPSDBitmapLayer>();
            layer->setName("L" + std::to_string(i));
            layer->setDocumentSize({width, height});
            layer->setNumberOfChannels(shapes[i].channels);
            layer->setUseDeflate(shapes[i].deflate);
            const bool bad = static_cast<int>(i) == badLayer;
            layer->setLazyPrepare([this, i, bad](KSPSDBitmapLayer&) {
                std::lock_guard<std::mutex> lock(mutex);
                ++prepared;
                mostHolding = std::max(mostHolding, ++holding);
                // A bad layer gets three bytes, far too few for its size, so its write must fail.
                return bad ? DataBuffer::owning({1, 2, 3}) : DataBuffer::owning(pixels[i]);
            });
            layer->setLazyRelease([this](KSPSDBitmapLayer&, DataRef) {
                std::lock_guard<std::mutex> lock(mutex);
                ++released;
                --holding;
            });
            writer.layers().push_back(layer);
        }
        auto preview = std::make_shared<KSPSDBitmapLayer>();
        preview->setDocumentSize({width, height});
        preview->setLazyPrepare([this](KSPSDBitmapLayer&) { return DataBuffer::owning(previewPixels); });
        writer.setPreviewLayer(preview);
    }
};

} // namespace

TEST(PSDWriteToFile, LayersCodeAheadInDocumentOrderWithAtMostOneHoldingPixels)
{
    const fs::path path = tempDir() / "ahead.psd";
    CountedDocument counted;
    KSPSDWriter writer(LXSize{CountedDocument::width, CountedDocument::height}, 72.0f, 1);
    counted.fill(writer, -1);
    ASSERT_TRUE(writer.writeToFile(path.string()));
    EXPECT_EQ(counted.prepared, 7);
    EXPECT_EQ(counted.released, 7);
    // At most one layer holds pixels at any time, and none does at the end.
    EXPECT_LE(counted.mostHolding, 1) << "a layer's pixels go once split into its channels";
    EXPECT_EQ(counted.holding, 0);

    const Bytes file = readFile(path.string());
    const Document document = parse(file);
    ASSERT_EQ(document.channelData.size(), counted.shapes.size());
    // Each layer's channel bytes in the file must equal that layer written alone, so coding ahead
    // changes nothing.
    for (size_t i = 0; i < counted.shapes.size(); ++i) {
        SCOPED_TRACE(i);
        // The same bytes as the layer written on its own, one layer at a time.
        KSPSDBitmapLayer alone;
        alone.setName("L" + std::to_string(i));
        alone.setDocumentSize({CountedDocument::width, CountedDocument::height});
        alone.setNumberOfChannels(counted.shapes[i].channels);
        alone.setUseDeflate(counted.shapes[i].deflate);
        alone.setVisibleImageData(DataBuffer::owning(counted.pixels[i]));
        MemoryData data;
        alone.writeLayerInformationOn(data);
        const size_t recordLength = data.length();
        ASSERT_TRUE(alone.writeLayerChannelsOn(data));
        const Bytes expected(data.bytes().begin() + static_cast<std::ptrdiff_t>(recordLength), data.bytes().end());
        Bytes written;
        for (const Bytes& channel : document.channelData[i]) written.insert(written.end(), channel.begin(), channel.end());
        EXPECT_TRUE(written == expected);
    }
    // The composite's rows, coded in parallel batches, come back in order.
    const std::vector<Bytes> channels = composite(file, document);
    for (int c = 0; c < 4; ++c) {
        Bytes samples;
        for (size_t i = static_cast<size_t>(c); i < counted.previewPixels.size(); i += 4)
            samples.push_back(counted.previewPixels[i]);
        EXPECT_TRUE(channels[c] == samples) << c;
    }
}

TEST(PSDWriteToFile, ALayerWithoutPixelsFailsTheWriteAndEveryPreparedLayerIsReleased)
{
    const fs::path path = tempDir() / "ahead-bad.psd";
    CountedDocument counted;
    KSPSDWriter writer(LXSize{CountedDocument::width, CountedDocument::height}, 72.0f, 1);
    counted.fill(writer, 3);
    LXPSDError error;
    EXPECT_FALSE(writer.writeToFile(path.string(), &error));
    // The missing pixels of layer 3 fail the write, with no file left, and every layer that was
    // prepared is released.
    EXPECT_EQ(error.code, LXPSDErrorMissingLayerData);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(counted.prepared, counted.released);
    EXPECT_EQ(counted.holding, 0);
}

namespace {
// A layer whose channels do not code until released() says so (or five seconds pass).
class HeldLayer : public KSPSDBitmapLayer {
public:
    // released tells when the first deflate step may go ahead.
    explicit HeldLayer(std::function<bool()> released) : released_(std::move(released)) {}

protected:
    int deflateStep(z_stream_s& stream, int flush) override
    {
        // Only the first step waits, at most 500 x 10 ms = 5 s; waited_ is atomic because steps
        // may run on several threads.
        for (int i = 0; i < 500 && !waited_ && !released_(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited_ = true;
        return KSPSDBitmapLayer::deflateStep(stream, flush);
    }

private:
    std::function<bool()> released_;
    std::atomic<bool> waited_{false};
};
} // namespace

// While the writer waits for room to start a layer, it asks that layer to prepare ahead,
// once, before its pixels are prepared; the document is the same as without. The first
// layer (four channels, a whole layer's worth) does not code until the second (another
// whole layer's worth, which does not fit beside it in the writer's budget) is asked ahead: a
// writer that never asks holds it five seconds and the order check fails.
TEST(PSDWriteToFile, ALayerWaitingForRoomIsAskedAheadOnceBeforeItIsPrepared)
{
    const int width = 37, height = 300;
    // Layers 0 and 1 have four channels each, a whole layer's worth that does not fit beside
    // another in the budget.
    const int channels[] = {4, 4, 3, 1, 4};
    std::vector<Bytes> pixels;
    for (int i = 0; i < 5; ++i) pixels.push_back(noisyPixels(width, height, 50u + static_cast<uint32_t>(i)));
    const Bytes previewPixels = noisyPixels(width, height, 7);
    std::mutex mutex;
    std::vector<std::string> events;
    auto log = [&](const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    };
    auto askedAhead = [&](int i) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), "ahead " + std::to_string(i)) != events.end();
    };
    auto write = [&](const fs::path& path, bool ahead) {
        KSPSDWriter writer(LXSize{double(width), double(height)}, 72.0f, 1);
        for (int i = 0; i < 5; ++i) {
            // Only layer 0, and only in the ahead run, is held until layer 1 has been asked ahead.
            auto layer = i == 0 && ahead ? std::make_shared<HeldLayer>([&] { return askedAhead(1); })
                                         : std::make_shared<KSPSDBitmapLayer>();
            layer->setName("L" + std::to_string(i));
            layer->setDocumentSize({double(width), double(height)});
            layer->setNumberOfChannels(channels[i]);
            layer->setUseDeflate(true);
            layer->setLazyPrepare([&, i](KSPSDBitmapLayer&) {
                log("prepare " + std::to_string(i));
                return DataBuffer::owning(pixels[size_t(i)]);
            });
            if (ahead) layer->setPrepareAhead([&, i](KSPSDBitmapLayer&) { log("ahead " + std::to_string(i)); });
            writer.layers().push_back(layer);
        }
        auto preview = std::make_shared<KSPSDBitmapLayer>();
        preview->setDocumentSize({double(width), double(height)});
        preview->setLazyPrepare([&](KSPSDBitmapLayer&) { return DataBuffer::owning(previewPixels); });
        writer.setPreviewLayer(preview);
        EXPECT_TRUE(writer.writeToFile(path.string()));
        return readFile(path.string());
    };
    // The run without prepareAhead gives the reference document.
    const Bytes plain = write(tempDir() / "plain.psd", false);
    events.clear();
    const Bytes asked = write(tempDir() / "asked-ahead.psd", true);
    EXPECT_TRUE(asked == plain) << "the same document";
    ASSERT_TRUE(askedAhead(1));
    for (int i = 0; i < 5; ++i) {
        const auto ahead = std::find(events.begin(), events.end(), "ahead " + std::to_string(i));
        const auto prepare = std::find(events.begin(), events.end(), "prepare " + std::to_string(i));
        ASSERT_NE(prepare, events.end()) << i;
        // A layer may be asked ahead at most once, and if asked, before its pixels are prepared.
        EXPECT_EQ(std::count(events.begin(), events.end(), "ahead " + std::to_string(i)), ahead != events.end() ? 1 : 0);
        if (ahead != events.end()) EXPECT_LT(ahead - events.begin(), prepare - events.begin()) << i;
    }
}
