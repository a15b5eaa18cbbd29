// The skin tool's configuration: the bundle's mode table and the reader's rules.
#include "skintoolconfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Stand-in masks: only their addresses matter to the reader.
struct FakeMasks {
    // Each value is a char whose address serves as the mask pointer, and std::map nodes do not
    // move when other keys are inserted, so an address found once stays valid for the life of the
    // object.
    std::map<std::string, char> storage;
    FakeMasks()
    {
        // Only these eight names resolve; any other name, such as "nosuch" in the tests below,
        // gives nullptr.
        for (const char* name : {"ld", "hd2", "clarity", "glitter", "col_brightness", "col_saturation",
                                 "col_lut_colorfix", "col_lut_whiten"})
            storage[name] = 0;
    }
    // Returns the same pointer for the same name on every call, which lets tests compare a mode's
    // stored masks against a fresh lookup.
    DrawableMask* find(const char* name)
    {
        auto it = storage.find(name);
        return it == storage.end() ? nullptr : reinterpret_cast<DrawableMask*>(&it->second);
    }
    SkinToolConfig::MaskResolver resolver()
    {
        // The lambda captures this, so the resolver must not outlive the FakeMasks; every test
        // keeps its masks object in scope for as long as the config is parsed or loaded.
        return [this](const char* name) { return find(name); };
    }
};

// Collects, in mode index order, the names of modes whose tab name matches, so comparing against a
// vector checks both which modes a tab holds and their order.
std::vector<std::string> namesOfTab(const SkinToolConfig& config, const char* tab)
{
    std::vector<std::string> names;
    for (int i = 0; i < config.modeCount(); ++i)
        if (std::strcmp(config.mode(i).tabName, tab) == 0) names.push_back(config.mode(i).name);
    return names;
}

} // namespace

TEST(SkinToolConfig, BundleListsEveryModeInItsTabInOrder)
{
    FakeMasks masks;
    SkinToolConfig config;
    // The bundle is opened by a relative path, so the test only passes when run from a directory
    // where assets/ resolves.
    ASSERT_TRUE(config.load("assets/skintool.json", masks.resolver()));
    EXPECT_EQ(config.tabCount(), 3);
    // The three tab lists below hold 9 + 9 + 4 = 22 names, so together with this count every mode
    // lies in one of the three tabs.
    EXPECT_EQ(config.modeCount(), 22);
    EXPECT_EQ(namesOfTab(config, "Skin"),
              (std::vector<std::string>{"Clean", "Smooth", "Clarity", "Spot heal", "Clone", "Soft clone", "Teeth",
                                        "Redness", "Defocus"}));
    EXPECT_EQ(namesOfTab(config, "Color"),
              (std::vector<std::string>{"Lighten", "Darken", "Color", "Saturate", "Decolor", "Lip color",
                                        "Eye shadow", "Skin tone", "Glitter"}));
    EXPECT_EQ(namesOfTab(config, "Transform"),
              (std::vector<std::string>{"Move", "Spot move", "Resize", "Restore"}));

    // Every mask-paint mode reaches at least one real mask; every colour mode paints colour;
    // the tabs are numbered in file order.
    for (int i = 0; i < config.modeCount(); ++i) {
        const ControlMode& m = config.mode(i);
        // Any tab name other than "Skin" or "Color" is expected to be index 2, the "Transform"
        // tab.
        const int expectedTab = std::strcmp(m.tabName, "Skin") == 0 ? 0 : std::strcmp(m.tabName, "Color") == 0 ? 1 : 2;
        EXPECT_EQ(m.tabIndex, expectedTab) << m.name;
        if (m.type == MaskPaint) {
            EXPECT_GE(m.maskCount, 1) << m.name;
        }
        // paintsColor is set exactly when the type is ColorPaint or HueSatPaint, and is false for
        // every other type.
        EXPECT_EQ(m.paintsColor, m.type == ColorPaint || m.type == HueSatPaint) << m.name;
        // The used flag starts false for every mode straight after a load.
        EXPECT_EQ(m.used, false);
    }
}

TEST(SkinToolConfig, BundleGivesEachModeTheKindItsNameNeeds)
{
    FakeMasks masks;
    SkinToolConfig config;
    ASSERT_TRUE(config.load("assets/skintool.json", masks.resolver()));
    // Only the modes named here have their type checked; the others, such as "Smooth" or
    // "Defocus", are not constrained by this test.
    const std::map<std::string, int32_t> expected = {
        {"Spot heal", SpotHeal},       {"Clone", SpotClone},        {"Soft clone", SurfaceClone},
        {"Color", ColorPaint},         {"Lip color", HueSatPaint},  {"Eye shadow", HueSatPaint},
        {"Skin tone", HueSatPaint},    {"Glitter", HueSatPaint},    {"Move", TransformMove},
        {"Spot move", TransformSpotMove}, {"Resize", TransformGrowShrink}, {"Restore", TransformRestore},
        {"Clean", MaskPaint},          {"Teeth", MaskPaint},        {"Redness", MaskPaint}};
    for (int i = 0; i < config.modeCount(); ++i) {
        auto it = expected.find(config.mode(i).name);
        if (it != expected.end()) {
            EXPECT_EQ(config.mode(i).type, it->second) << it->first;
        }
    }
    // The palette modes name their palette pictures; plain "Color" picks from the photo.
    for (int i = 0; i < config.modeCount(); ++i) {
        const ControlMode& m = config.mode(i);
        const bool palette = std::strcmp(m.name, "Lip color") == 0 || std::strcmp(m.name, "Eye shadow") == 0 ||
                             std::strcmp(m.name, "Skin tone") == 0 || std::strcmp(m.name, "Glitter") == 0;
        // A picker file is present for exactly the four palette modes and absent for every other
        // mode.
        EXPECT_EQ(m.colorPickerFile != nullptr, palette) << m.name;
    }
}

TEST(SkinToolConfig, ReadsEveryKeyAndKeepsDefaults)
{
    FakeMasks masks;
    SkinToolConfig config;
    // "Full" sets every key, with all values written as strings; "Bare" gives only masks, so it
    // shows the defaults the reader fills in.
    ASSERT_TRUE(config.parse(R"({ "controlModes": { "T": {
        "Full": { "masks": [ "hd2", "ld" ], "power": "0.5", "colorMatchExp": "-1.5", "colorMatchCont": "3",
                  "colorMatchLight": "0.25", "color": "255 128 0 255", "halfcenter": "true", "staticMatch": "10, 20 30", "sizemul": "2" },
        "Bare": { "masks": [ "clarity" ] },
        "Pal": { "type": "colorpaint", "colorPicker": { "file": "assets/palettes/x.png" }, "masks": [ "ld" ] },
        "Short": { "masks": [ "ld" ], "color": "10 20", "halfcenter": "yes" } } } })",
                             masks.resolver()));
    // Modes are indexed in the order they appear in the text.
    ASSERT_EQ(config.modeCount(), 4);

    const ControlMode& full = config.mode(0);
    EXPECT_EQ(full.type, MaskPaint);
    EXPECT_EQ(full.maskCount, 2);
    // Masks keep the listed order, so "hd2" comes before "ld" even though the map sorts them the
    // other way.
    EXPECT_EQ(full.masks[0], masks.find("hd2"));
    EXPECT_EQ(full.masks[1], masks.find("ld"));
    EXPECT_FLOAT_EQ(full.power, 0.5f);
    EXPECT_FLOAT_EQ(full.colorMatchExp, -1.5f);
    EXPECT_FLOAT_EQ(full.colorMatchCont, 3.0f);
    EXPECT_FLOAT_EQ(full.colorMatchLight, 0.25f);
    // Colour components are divided by 255: 255 gives 1.0, 128 gives 128/255 ≈ 0.50196, and 0
    // gives 0.
    EXPECT_NEAR(full.color[0], 1.0f, 1e-6);
    EXPECT_NEAR(full.color[1], 0.50196f, 1e-5);
    EXPECT_NEAR(full.color[2], 0.0f, 1e-6);
    EXPECT_NEAR(full.color[3], 1.0f, 1e-6);
    EXPECT_TRUE(full.halfcenter);
    EXPECT_TRUE(full.hasStaticMatch);
    // "10, 20 30" is read as three numbers, so a comma and a space are both accepted as
    // separators.
    EXPECT_FLOAT_EQ(full.staticMatch[2], 30.0f);
    EXPECT_FLOAT_EQ(full.sizemul, 2.0f);

    const ControlMode& bare = config.mode(1);
    // With no keys given, the defaults are power 0.05, colour match exponent and contrast both -2,
    // light 1, and sizemul 1.
    EXPECT_FLOAT_EQ(bare.power, 0.05f);
    EXPECT_FLOAT_EQ(bare.colorMatchExp, -2.0f);
    EXPECT_FLOAT_EQ(bare.colorMatchCont, -2.0f);
    EXPECT_FLOAT_EQ(bare.colorMatchLight, 1.0f);
    EXPECT_FLOAT_EQ(bare.sizemul, 1.0f);
    EXPECT_FALSE(bare.halfcenter);
    EXPECT_FALSE(bare.hasStaticMatch);
    EXPECT_EQ(bare.colorPickerFile, nullptr);
    const float defaultColor[4] = {0.25f, 0.25f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(bare.color[i], defaultColor[i]);

    // Masks are read only for mask paint.
    const ControlMode& pal = config.mode(2);
    EXPECT_EQ(pal.type, ColorPaint);
    EXPECT_TRUE(pal.paintsColor);
    // "Pal" lists "ld", but because its type is colorpaint the masks are not read and the count
    // stays 0.
    EXPECT_EQ(pal.maskCount, 0);
    EXPECT_STREQ(pal.colorPickerFile, "assets/palettes/x.png");

    // A short colour list keeps the remaining defaults; only "true" sets halfcenter.
    const ControlMode& shortList = config.mode(3);
    // Only two numbers are given: 10/255 ≈ 0.039 and 20/255 ≈ 0.078 fill the first two slots,
    // while slots 2 and 3 keep the defaults 1.0 and 0.5.
    EXPECT_NEAR(shortList.color[0], 10 / 255.0f, 1e-6);
    EXPECT_NEAR(shortList.color[1], 20 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(shortList.color[2], 1.0f);
    EXPECT_FLOAT_EQ(shortList.color[3], 0.5f);
    // "yes" is not "true", so halfcenter stays false.
    EXPECT_FALSE(shortList.halfcenter);
}

TEST(SkinToolConfig, TypeNamesAreExactAndUnknownMeansMaskPaint)
{
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {{"spotheal", SpotHeal},
                 {"surfaceheal", SurfaceHeal},
                 {"spotclone", SpotClone},
                 {"surfaceclone", SurfaceClone},
                 {"colorpaint", ColorPaint},
                 {"transform_move", TransformMove},
                 {"transform_spotmove", TransformSpotMove},
                 {"transform_growshrink", TransformGrowShrink},
                 {"transform_refine", TransformRefine},
                 {"transform_restore", TransformRestore},
                 {"huesatpaint", HueSatPaint},
                 {"rubheal", RubHeal},
                 {"spotHeal", MaskPaint},
                 {"", MaskPaint},
                 {nullptr, MaskPaint}};
    // Matching is exact and case-sensitive: "spotHeal" differs from "spotheal" by one letter's
    // case and falls back to MaskPaint, as do the empty string and null.
    for (const auto& c : cases) EXPECT_EQ(SkinToolConfig::typeFromString(c.text), c.code) << (c.text ? c.text : "null");
}

TEST(SkinToolConfig, UnknownMasksAreLeftOutAndMissingStructureGivesNoModes)
{
    FakeMasks masks;
    SkinToolConfig config;
    // "spotHeal" is no type: the mode is mask paint and its masks are read.
    ASSERT_TRUE(config.parse(R"({ "controlModes": { "T": {
        "Mixed": { "masks": [ "nosuch", "clarity" ] },
        "Nothing": { "masks": [ "nosuch" ] },
        "Empty": { "masks": [ ] },
        "Odd": { "type": "spotHeal", "masks": [ "ld" ] } } } })",
                             masks.resolver()));
    ASSERT_EQ(config.modeCount(), 4);
    // The unresolved "nosuch" is dropped rather than kept as null, so "clarity" moves up to index
    // 0.
    EXPECT_EQ(config.mode(0).maskCount, 1);
    EXPECT_EQ(config.mode(0).masks[0], masks.find("clarity"));
    EXPECT_EQ(config.mode(1).maskCount, 0);
    // The mask list is empty rather than holding a null entry.
    EXPECT_TRUE(config.mode(1).masks.empty());
    EXPECT_EQ(config.mode(2).maskCount, 0);
    // Because "spotHeal" is not a recognised type, the mode is treated as mask paint and "ld" is
    // read.
    EXPECT_EQ(config.mode(3).type, MaskPaint);
    EXPECT_EQ(config.mode(3).maskCount, 1);

    // "controlModes" must be the root's first member; without it there are no modes.
    const char* broken[] = {R"({ "other": "1", "controlModes": { "T": { "A": { "masks": [ "ld" ] } } } })",
                            R"({ "controlModes": "none" })", "", "not json"};
    // Each text gets a fresh config: a non-first key, a string in place of an object, empty input
    // and malformed input all make parse return false and leave zero modes.
    for (const char* text : broken) {
        SkinToolConfig none;
        EXPECT_FALSE(none.parse(text, masks.resolver())) << text;
        EXPECT_EQ(none.modeCount(), 0) << text;
    }
    SkinToolConfig missing;
    // A file that cannot be opened fails the same way as bad text: load returns false and no modes
    // are kept.
    EXPECT_FALSE(missing.load("assets/no-such-file.json", masks.resolver()));
    EXPECT_EQ(missing.modeCount(), 0);
}

TEST(SkinToolConfig, NamelessTabsAndModesAreSkippedAndNumbersKeptSane)
{
    FakeMasks masks;
    SkinToolConfig config;
    // The tab named "" and the mode named "" are both dropped, so "Huge" becomes index 0 and
    // "NotFinite" index 1, and "Lost" never appears.
    ASSERT_TRUE(config.parse(R"({ "controlModes": {
        "": { "Lost": { "masks": [ "ld" ] } },
        "T": { "": { "masks": [ "ld" ] },
               "Huge": { "masks": [ "ld" ], "sizemul": "1e30", "power": "-1e30", "colorMatchExp": "1e30",
                         "colorMatchCont": "-1e30", "colorMatchLight": "1e30", "color": "1e30 -1e30 nan 255", "staticMatch": "1e30 -5 nan" },
               "NotFinite": { "masks": [ "ld" ], "sizemul": "inf", "power": "nan", "colorMatchExp": "-inf" } } } })",
                             masks.resolver()));
    ASSERT_EQ(config.modeCount(), 2);
    EXPECT_EQ(config.tabCount(), 1);
    for (int i = 0; i < config.modeCount(); ++i) {
        ASSERT_NE(config.mode(i).name, nullptr);
        EXPECT_STREQ(config.mode(i).tabName, "T");
    }

    struct Case {
        const char* what;
        float value, expected;
    };
    const ControlMode& huge = config.mode(0);
    const ControlMode& notFinite = config.mode(1);
    // Finite values are clamped to fixed ranges: sizemul at most 4, power at least -4, exponent at
    // most 16, contrast at least -16, light at most 1, colour within [0, 1], and static match
    // within [0, 255].
    const Case cases[] = {
        {"huge sizemul", huge.sizemul, 4.0f},
        {"huge negative power", huge.power, -4.0f},
        {"huge colour match exponent", huge.colorMatchExp, 16.0f},
        {"huge negative colour match contrast", huge.colorMatchCont, -16.0f},
        {"huge colour match light", huge.colorMatchLight, 1.0f},
        {"huge colour", huge.color[0], 1.0f},
        {"huge negative colour", huge.color[1], 0.0f},
        {"colour not a number", huge.color[2], 1.0f},
        {"huge static match", huge.staticMatch[0], 255.0f},
        {"negative static match", huge.staticMatch[1], 0.0f},
        {"static match not a number", huge.staticMatch[2], 0.0f},
        {"infinite sizemul", notFinite.sizemul, 1.0f},
        {"power not a number", notFinite.power, 0.05f},
        {"infinite colour match exponent", notFinite.colorMatchExp, -2.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.what;

    // Nothing usable at all: refused, with no modes.
    SkinToolConfig unusable;
    // One tab has no name and the other holds only a nameless mode, so nothing survives; parse
    // returns false, and tab "T" is not counted because it has no modes.
    EXPECT_FALSE(unusable.parse(R"({ "controlModes": { "": { "A": { "masks": [ "ld" ] } }, "T": { "": { } } } })",
                                masks.resolver()));
    EXPECT_EQ(unusable.modeCount(), 0);
    EXPECT_EQ(unusable.tabCount(), 0);
}
