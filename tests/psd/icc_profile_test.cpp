// Colour-lookup profiles, checked with LittleCMS itself: a device link whose A2B0 tag
// applies the table, described by the given text.
#include "ICCProfileConverter.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A table in the layout the converter reads: 1024 rows of 32 texels, red the column,
// green the row within a slice of 32 rows, blue the slice.
std::vector<uint8_t> makeTable(uint8_t (*map)(int r, int g, int b, int channel))
{
    // Four bytes for each of the 32 cubed texels, the fourth always 255.
    std::vector<uint8_t> table(32 * 1024 * 4);
    // Index ((b*32+g)*32+r)*4+c: for r 5, g 17, b 29, red starts at ((29*32+17)*32+5)*4 = 120980.
    for (int b = 0; b < 32; ++b)
        for (int g = 0; g < 32; ++g)
            for (int r = 0; r < 32; ++r)
                for (int c = 0; c < 4; ++c)
                    table[((b * 32 + g) * 32 + r) * 4 + c] = c == 3 ? 255 : map(r, g, b, c);
    return table;
}

uint8_t gridValue(int index)
{
    // Spreads indices 0 to 31 evenly over 0 to 255: 31 gives 255, 5 gives lround(41.13) = 41.
    return static_cast<uint8_t>(std::lround(index * 255.0 / 31.0));
}

std::string description(cmsHPROFILE profile)
{
    // Zeroed so the result is an empty string if LittleCMS writes no description.
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

} // namespace

TEST(ICCProfileConverter, TableBecomesADescribedDeviceLink)
{
    // Swaps red and blue and inverts green, so each axis of the layout is checked.
    const std::vector<uint8_t> table = makeTable([](int r, int g, int b, int c) {
        // Output red takes input blue, output green is inverted input green, output blue takes
        // input red.
        return c == 0 ? gridValue(b) : c == 1 ? static_cast<uint8_t>(255 - gridValue(g)) : gridValue(r);
    });
    const std::vector<uint8_t> profileData = ICCProfileConverter::convertTLUTCube(32, table.data(), "Whiten Teeth");
    ASSERT_FALSE(profileData.empty());

    cmsHPROFILE profile = cmsOpenProfileFromMem(profileData.data(), static_cast<cmsUInt32Number>(profileData.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigLinkClass);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(profile), cmsSigRgbData);
    EXPECT_TRUE(cmsIsTag(profile, cmsSigAToB0Tag));
    EXPECT_EQ(description(profile), "Whiten Teeth");

    // A device link alone in a multiprofile transform applies its A2B0 table directly, RGB in and
    // RGB out.
    cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(&profile, 1, TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(transform, nullptr);
    // The corners plus one interior node; the inputs sit on grid points, so the table's values
    // should come back within 1.
    const int nodes[][3] = {{0, 0, 0}, {31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {5, 17, 29}, {31, 31, 31}};
    for (const auto& node : nodes) {
        const uint8_t in[3] = {gridValue(node[0]), gridValue(node[1]), gridValue(node[2])};
        uint8_t out[3] = {};
        cmsDoTransform(transform, in, out, 1);
        // For node 5, 17, 29 this expects red near gridValue(29) = 239, green near 255 - 140 = 115
        // and blue near 41.
        EXPECT_NEAR(out[0], gridValue(node[2]), 1);
        EXPECT_NEAR(out[1], 255 - gridValue(node[1]), 1);
        EXPECT_NEAR(out[2], gridValue(node[0]), 1);
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(profile);
}

TEST(ICCProfileConverter, UnusableArgumentsGiveNoProfile)
{
    // A null table gives no profile.
    EXPECT_TRUE(ICCProfileConverter::convertTLUTCube(32, nullptr, "x").empty());
    const std::vector<uint8_t> table(4 * 4 * 4 * 4, 0);
    // A cube side of 1 is refused even though a table is present.
    EXPECT_TRUE(ICCProfileConverter::convertTLUTCube(1, table.data(), "x").empty());
}

TEST(ICCProfileConverter, BundleCarriesTheSRGBProfile)
{
    const std::vector<uint8_t> srgb = ICCProfileConverter::sRGBProfile();
    cmsHPROFILE profile = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
    EXPECT_EQ(description(profile), "sRGB");
    cmsCloseProfile(profile);

    // Only the description and the size are compared with the built-in profile, not the bytes.
    std::ifstream file(std::string(LUMETTA_BUNDLE_DIR) + "/assets/profiles/sRGB.icc", std::ios::binary);
    ASSERT_TRUE(file) << "the bundle's sRGB profile is missing";
    const std::vector<uint8_t> bundled((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    cmsHPROFILE bundledProfile = cmsOpenProfileFromMem(bundled.data(), static_cast<cmsUInt32Number>(bundled.size()));
    ASSERT_NE(bundledProfile, nullptr);
    EXPECT_EQ(description(bundledProfile), "sRGB");
    EXPECT_EQ(bundled.size(), srgb.size());
    cmsCloseProfile(bundledProfile);
}

TEST(ICCProfileConverter, TheOtherBundleProfilesHaveTheirPrimariesAndGamma)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* description;
        double gamma;
        double redX, greenY;   // the red primary's x and the green primary's y
    } cases[] = {
        {"GenericRGB", ICCProfileConverter::genericRGBProfile(), ICCProfileConverter::kGenericRGBDescription, 1.8,
         0.630, 0.605},
        {"AdobeRGB1998", ICCProfileConverter::adobeRGB1998Profile(), ICCProfileConverter::kAdobeRGB1998Description,
         563.0 / 256.0, 0.64, 0.71},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cmsHPROFILE profile = cmsOpenProfileFromMem(c.bytes.data(), static_cast<cmsUInt32Number>(c.bytes.size()));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
        EXPECT_EQ(description(profile), c.description);
        // The tone curve belongs to the profile and is freed by cmsCloseProfile, not here.
        const auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        // cmsEstimateGamma fits one exponent to the curve; 563/256 is about 2.199.
        EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), c.gamma, 0.01);
        // The colourants are stored adapted to D50: map them back through the profile.
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        cmsHTRANSFORM toXYZ = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
        ASSERT_NE(toXYZ, nullptr);
        // Pure red and pure green give each primary's XYZ, which is turned into xy chromaticity
        // and checked to 0.01.
        const double red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
        cmsCIEXYZ redXYZ, greenXYZ;
        cmsDoTransform(toXYZ, red, &redXYZ, 1);
        cmsDoTransform(toXYZ, green, &greenXYZ, 1);
        cmsCIExyY redxyY, greenxyY;
        cmsXYZ2xyY(&redxyY, &redXYZ);
        cmsXYZ2xyY(&greenxyY, &greenXYZ);
        EXPECT_NEAR(redxyY.x, c.redX, 0.01);
        EXPECT_NEAR(greenxyY.y, c.greenY, 0.01);
        cmsDeleteTransform(toXYZ);
        cmsCloseProfile(xyz);
        cmsCloseProfile(profile);

        // The bundle carries it.
        std::ifstream file(std::string(LUMETTA_BUNDLE_DIR) + "/assets/profiles/" + c.name + ".icc", std::ios::binary);
        ASSERT_TRUE(file) << "the bundle's profile is missing";
        const std::vector<uint8_t> bundled((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bundled.size(), c.bytes.size());   // the header's creation time differs
        cmsHPROFILE bundledProfile = cmsOpenProfileFromMem(bundled.data(), static_cast<cmsUInt32Number>(bundled.size()));
        ASSERT_NE(bundledProfile, nullptr);
        EXPECT_EQ(description(bundledProfile), c.description);
        cmsCloseProfile(bundledProfile);
    }
}
