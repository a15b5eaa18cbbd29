// Golden bytes: every case below produces bytes that must match the document format
// exactly, from the byte helpers up to whole layer records.
#include "psd_test_support.h"

#include "KSPSDBitmapLayer.h"
#include "LXAppendEnum.h"
#include "LXAppendValue.h"
#include "LXPSDAdjustmentLayer.h"
#include "LXPSDWriter.h"
#include "LXPackedBits.h"

#include <gtest/gtest.h>

#include <functional>

using namespace psdtest;

namespace {

// Exposes the name writer of a layer.
struct NameProbe : LXPSDLayer {
    using LXPSDLayer::writeNameOn;
};

Bytes pascalName(const std::string& name)
{
    NameProbe layer;
    layer.setName(name);
    MemoryData data;
    layer.writeNameOn(data, 4);
    return data.bytes();
}

// Runs the encoder over the whole buffer, with skip as the stride between samples that are read.
// In the every-fourth case, skip 4 reads indices 0, 4, 8 and 12, which hold 01 01 01 02; that
// encodes as FE 01 (a run of three) then 00 02 (one literal).
Bytes packBits(const Bytes& samples, int skip = 1)
{
    return lxPackedBitsForRange(samples.data(), 0, samples.size(), skip);
}

// Builds the expected Unicode name block for an ASCII name. The first count covers the 4-byte
// character count plus two bytes per character, so "A" gives 6 and "</Layer group>" gives 32.
Bytes luni(const std::string& name)
{
    MemoryData data;
    lxAppendValue(data, name.size() * 2 + 4, 4);
    lxAppendValue(data, name.size(), 4);
    // Each character becomes one big-endian 2-byte code unit, so 'A' is written as 00 41.
    for (char c : name) lxAppendValue(data, static_cast<uint8_t>(c), 2);
    return cat({ascii("8BIMluni"), data.bytes()});
}

// Writes the record and then the channel data in that order. Each channel is then 0001
// (compression), 0002 (the byte count of its one row) and a one-byte literal, such as 00 0A for
// red 10.
Bytes worked1x1Record()
{
    KSPSDBitmapLayer layer;
    layer.setName("A");
    layer.setDocumentSize({1, 1});
    // One RGBA pixel. The expectation puts 10, 20 and 30 in channels 0 to 2 and alpha 255 in the
    // mask channel.
    layer.setVisibleImageData(DataBuffer::owning({10, 20, 30, 255}));
    MemoryData data;
    layer.writeLayerInformationOn(data);
    layer.writeLayerChannelsOn(data);
    return data.bytes();
}

// Records of a group opened with opacity 0.5 and shown expanded: divider, then group.
std::pair<Bytes, Bytes> groupRecords()
{
    // Closing the group leaves two layers: index 0 is the pass-through divider with section type
    // 3, and index 1 is the group with type 1. Opacity 0.5 is expected as byte 0x80, that is 0.5 ×
    // 255 rounded up.
    LXPSDWriter writer(LXSize{8, 8});
    writer.openGroupLayerWithName("G", 0.5f, true);
    writer.closeCurrentGroupLayer();
    MemoryData divider, group;
    writer.layers()[0]->writeLayerInformationOn(divider);
    writer.layers()[1]->writeLayerInformationOn(group);
    return {divider.bytes(), group.bytes()};
}

Bytes dropShadowRecord()
{
    LXPSDLayer layer;
    // The effect must be attached before writing. The expectation reads size 5, a zero field,
    // angle 120 (0x78) and distance 10 (0x0A) in that order, followed by two ten-byte black
    // colours.
    layer.dropShadowEffectLayerInformation = std::make_shared<LXPSDDropShadowEffectLayerInformation>();
    layer.dropShadowEffectLayerInformation->setSize(5);
    layer.dropShadowEffectLayerInformation->setAngle(120);
    layer.dropShadowEffectLayerInformation->setDistance(10);
    MemoryData data;
    layer.writeEffectsLayerDropShadowOn(data);
    return data.bytes();
}

// A layer that yields no adjustment data gives empty bytes, so that case fails the comparison
// instead of dereferencing an empty optional.
Bytes adjustmentBlock(const std::function<void(LXPSDAdjustmentLayer&)>& configure)
{
    LXPSDAdjustmentLayer layer;
    configure(layer);
    return layer.adjustmentData().value_or(Bytes{});
}

Bytes appended(const std::function<void(MutableData&)>& append)
{
    MemoryData data;
    append(data);
    return data.bytes();
}

// Values 0 to count-1 with no two neighbours equal, so the encoder can only emit literals. 130
// samples split into a full 128-byte literal (7F) plus a two-byte literal, while 129 leaves a
// one-byte tail.
Bytes distinctSamples(int count)
{
    Bytes samples;
    for (int i = 0; i < count; ++i) samples.push_back(static_cast<uint8_t>(i));
    return samples;
}

// The name labels failures. produce runs only inside the test, so every case is built fresh.
struct GoldenCase {
    const char* name;
    std::function<Bytes()> produce;
    Bytes expected;
};

// Ten zero bytes match the colour layout of lxAppendCGColorRef (a 2-byte space word and four
// 2-byte components) with every component at zero.
const Bytes black = zeros(10);

// Runs of equal samples seem capped at 127. Three hundred fives give 82 (127), 82 (127) and D3
// (46), and ten FFs give F7, which is 1 − 10.
std::vector<GoldenCase> goldenCases()
{
    // The point list shared by both halves of the curves block: count 2, then points (0,0) and
    // (255,255) as 2-byte pairs.
    const Bytes curve = hex("00 02  00 00 00 00  00 FF 00 FF");
    return {
        // The 1 x 1 bitmap layer: record, then its four run-length channels. Its fourth
        // channel is a user mask (-2), so the record carries layer-mask data.
        {"worked 1x1 record", worked1x1Record,
         cat({hex("00000000 00000000 00000001 00000001 0004"),
              hex("0000 00000006  0001 00000006  0002 00000006  FFFE 00000006"),
              ascii("8BIMnorm"), hex("FF 00 00 00  00000032"),
              hex("00000014  00000000 00000000 00000001 00000001  FF 00 0000"),
              hex("00000000"), hex("01 41 20 00"), luni("A"),
              hex("0001 0002 000A"), hex("0001 0002 0014"), hex("0001 0002 001E"), hex("0001 0002 00FF")})},

        {"pascal name of 0 characters", [] { return pascalName(""); }, hex("00 20 00 00")},
        {"pascal name of 3 characters", [] { return pascalName("abc"); }, cat({hex("03"), ascii("abc")})},
        {"pascal name of 4 characters", [] { return pascalName("Base"); }, cat({hex("04"), ascii("Base"), hex("20 00 00")})},
        {"pascal name of 7 characters", [] { return pascalName("Vibrant"); }, cat({hex("07"), ascii("Vibrant")})},

        {"packbits ten equal samples", [] { return packBits(Bytes(10, 0xFF)); }, hex("F7 FF")},
        {"packbits 300 equal samples", [] { return packBits(Bytes(300, 5)); }, hex("82 05 82 05 D3 05")},
        {"packbits two pairs and a single", [] { return packBits(hex("01 01 02 02 03")); }, hex("04 01 01 02 02 03")},
        {"packbits 130 distinct samples", [] { return packBits(distinctSamples(130)); },
         cat({hex("7F"), distinctSamples(128), hex("01 80 81")})},
        {"packbits 129 distinct samples", [] { return packBits(distinctSamples(129)); },
         cat({hex("7F"), distinctSamples(128), hex("00 80")})},
        {"packbits literal then run", [] { return packBits(hex("09 07 07 07 07")); }, hex("00 09 FD 07")},
        {"packbits every fourth sample", [] { return packBits(hex("01 AA AA AA 01 BB BB BB 01 CC CC CC 02"), 4); },
         hex("FE 01 00 02")},

        {"group divider record", [] { return groupRecords().first; },
         cat({zeros(16), hex("0004"), zeros(24), ascii("8BIMpass"), hex("80 00 00 00  00000054"),
              zeros(8), hex("0E"), ascii("</Layer group>"), hex("20"),
              ascii("8BIMlsct"), hex("00000004 00000003"), luni("</Layer group>")})},
        {"group record", [] { return groupRecords().second; },
         cat({zeros(16), hex("0004"), zeros(24), ascii("8BIMnorm"), hex("80 00 00 00  00000036"),
              zeros(8), hex("01 47 20 00"),
              ascii("8BIMlsct"), hex("0000000C 00000001"), ascii("8BIMnorm"), luni("G")})},

        {"drop shadow record", dropShadowRecord,
         cat({ascii("8BIMdsdw"), hex("00000033 00000002  0005 00000000 00000078 0000000A 0000"), black,
              ascii("8BIMnorm"), hex("00 00 FE"), black})},
        {"lrFX block size", [] {
             LXPSDLayer layer;
             layer.solidFillEffectLayerInformation = std::make_shared<LXPSDSolidFillEffectLayerInformation>();
             layer.solidFillEffectLayerInformation->setEnabled(true);
             MemoryData data;
             layer.writeEffectsLayerOn(data);
             // Only the first 16 bytes are compared: 12 for signature, key and length, then 4 for
             // the version and an effect count of 7. The 0x18A length still checks the full size
             // of the block.
             return Bytes(data.bytes().begin(), data.bytes().begin() + 12 + 4);
         },
         cat({ascii("8BIMlrFX"), hex("0000018A  0000 0007")})},

        {"clrL block with an even profile is padded", [] {
             // The block length counts a trailing pad byte. Without it the content would be 51
             // bytes; the pad brings it to 52 (0x34).
             return adjustmentBlock([](LXPSDAdjustmentLayer& l) { l.setColorLookup(hex("AA BB CC DD")); });
         },
         cat({ascii("8BIMclrL"), hex("00000034"), hex("0001 00000010 00000001 0000 00000000"), ascii("null"),
              hex("00000001 00000007"), ascii("profile"), ascii("tdta"), hex("00000004 AABBCCDD 00000000 00")})},
        {"clrL block with an odd profile", [] {
             // A 3-byte profile gives 50 bytes of content, already even, so no pad byte follows.
             return adjustmentBlock([](LXPSDAdjustmentLayer& l) { l.setColorLookup(hex("AA BB CC")); });
         },
         cat({ascii("8BIMclrL"), hex("00000032"), hex("0001 00000010 00000001 0000 00000000"), ascii("null"),
              hex("00000001 00000007"), ascii("profile"), ascii("tdta"), hex("00000003 AABBCC 00000000")})},
        {"curves block", [] {
             return adjustmentBlock([](LXPSDAdjustmentLayer& l) { l.setCurves({{0, 0, 255, 255}}); });
         },
         cat({ascii("8BIMcurv"), hex("0000002A"), hex("00 0001 0000 0001"), curve,
              ascii("Crv "), hex("0004 0000 0001 0000"), curve, hex("000000")})},
        {"exposure block", [] {
             // The three floats are written as IEEE big-endian words: 1.0 is 3F800000 and 2.0 is
             // 40000000. They sit between a 0001 version and a trailing 0000.
             return adjustmentBlock([](LXPSDAdjustmentLayer& l) { l.setExposure(1.0f, 0.0f, 2.0f); });
         },
         cat({ascii("8BIMexpA"), hex("00000010  0001 3F800000 00000000 40000000 0000")})},

        {"value 1005 in 2 bytes", [] { return appended([](MutableData& d) { lxAppendValue(d, 1005, 2); }); }, hex("03 ED")},
        {"value 3 in 1 byte", [] { return appended([](MutableData& d) { lxAppendValue(d, 3, 1); }); }, hex("03")},
        {"value -2 in 2 bytes", [] { return appended([](MutableData& d) { lxAppendValue(d, static_cast<uint64_t>(-2), 2); }); }, hex("FF FE")},
        {"float 1.0", [] { return appended([](MutableData& d) { lxAppendValue(d, 1.0f); }); }, hex("3F 80 00 00")},
        {"opaque red", [] { return appended([](MutableData& d) { lxAppendCGColorRef(d, LXColor{1, 0, 0, 1}); }); },
         hex("0000 FFFF 0000 0000 0000")},
        {"half grey", [] { return appended([](MutableData& d) { lxAppendCGColorRef(d, LXColor{0.5, 0.5, 0.5, 1}); }); },
         hex("0000 7FFF 7FFF 7FFF 0000")},
        {"length string", [] { return appended([](MutableData& d) { lxAppendLengthString(d, "profile"); }); },
         cat({hex("00000007"), ascii("profile")})},
        {"bool item", [] { return appended([](MutableData& d) { lxAppendBool(d, true, "on"); }); },
         cat({hex("00000002"), ascii("on"), ascii("bool"), hex("01")})},
        {"enum item", [] { return appended([](MutableData& d) { lxAppendEnum(d, "v", "t", "k"); }); },
         cat({hex("00000001"), ascii("k"), ascii("enum"), hex("00000001"), ascii("t"), hex("00000001"), ascii("v")})},
    };
}

} // namespace

// EXPECT_EQ keeps going after a mismatch, so every failing case is reported. SCOPED_TRACE tags
// each report with the case name, and comparing hex strings makes a mismatch readable byte by
// byte.
TEST(PSDGoldenBytes, EveryCaseMatches)
{
    for (const GoldenCase& golden : goldenCases()) {
        SCOPED_TRACE(golden.name);
        const Bytes produced = golden.produce();
        EXPECT_EQ(toHex(produced), toHex(golden.expected));
    }
}
