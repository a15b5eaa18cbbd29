/*
 * Builds ICC profiles in memory with LittleCMS and returns their bytes, or empty data when any
 * LittleCMS step fails. convertTLUTCube reorders a texel cube into a 16-bit CLUT and stores it in
 * a device link's A2B0 tag. The three display profiles are built by LittleCMS directly or from
 * primaries and a gamma. setDescription and saveToMemory end every path, so every profile carries
 * an en-US description and is serialised the same way.
 */
#include "ICCProfileConverter.h"

#include <lcms2.h>

namespace {

// Owns one LittleCMS profile handle.
class ProfileHandle {
public:
    // Takes ownership of the handle, which may be null; the destructor closes it only when it is
    // not null.
    explicit ProfileHandle(cmsHPROFILE profile) : profile_(profile) {}
    ~ProfileHandle() { if (profile_) cmsCloseProfile(profile_); }
    // Copying is deleted so each handle is closed exactly once.
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
    cmsHPROFILE get() const { return profile_; }

private:
    cmsHPROFILE profile_;
};

bool setDescription(cmsHPROFILE profile, const std::string& description)
{
    // A single-entry multilingual string; the tag gets its own copy, so the string is freed
    // whether the write worked or not.
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return false;
    const bool ok = cmsMLUsetASCII(mlu, "en", "US", description.c_str())
        && cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

std::vector<uint8_t> saveToMemory(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; a failure or a size of zero gives
    // empty data.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    // Trimmed to the size the second call actually wrote.
    bytes.resize(size);
    return bytes;
}

// An RGB display profile from primaries, D65 white and one gamma curve for all channels.
std::vector<uint8_t> matrixShaperProfile(const cmsCIExyYTRIPLE& primaries, double gamma, const std::string& description)
{
    cmsCIExyY white;
    // 6504 K is the D65 white point.
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // The same curve is used for all three channels; it is freed right after the profile is built.
    ProfileHandle profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    if (!profile.get() || !setDescription(profile.get(), description)) return {};
    return saveToMemory(profile.get());
}

} // namespace

std::vector<uint8_t> ICCProfileConverter::convertTLUTCube(int cubeSize, const uint8_t* data,
                                                          const std::string& description)
{
    // Rejects a null table and sizes outside 2..255 before anything is allocated.
    if (!data || cubeSize < 2 || cubeSize > 255) return {};
    const size_t n = static_cast<size_t>(cubeSize);

    // LittleCMS orders grid points with the first input (red) varying slowest.
    std::vector<cmsUInt16Number> grid(n * n * n * 3);
    size_t out = 0;
    for (size_t r = 0; r < n; ++r) {
        for (size_t g = 0; g < n; ++g) {
            for (size_t b = 0; b < n; ++b) {
                // The source row is b * n + g and the column is r. For n = 2 and r = 1, g = 0, b =
                // 0, the texel starts at byte 4, and its three values fill grid slots 12..14 ((1*4
                // + 0*2 + 0) * 3).
                const uint8_t* texel = data + ((b * n + g) * n + r) * 4;
                for (int c = 0; c < 3; ++c)
                    grid[out++] = static_cast<cmsUInt16Number>(texel[c] * 257);
            }
        }
    }

    ProfileHandle profile(cmsCreateProfilePlaceholder(nullptr));
    if (!profile.get()) return {};
    // Sets the profile version to 2.1. A link's PCS field holds its output colour space, so RGB
    // goes in on both sides.
    cmsSetProfileVersion(profile.get(), 2.1);
    cmsSetDeviceClass(profile.get(), cmsSigLinkClass);
    cmsSetColorSpace(profile.get(), cmsSigRgbData);
    cmsSetPCS(profile.get(), cmsSigRgbData);
    cmsSetHeaderRenderingIntent(profile.get(), INTENT_PERCEPTUAL);

    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    if (!pipeline) return {};
    // n grid points on each of 3 input axes, with 3 outputs each. The 8-bit values were widened by
    // 257, so 255 becomes 65535.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(n), 3, 3, grid.data());
    bool ok = clut && cmsPipelineInsertStage(pipeline, cmsAT_END, clut)
        && cmsWriteTag(profile.get(), cmsSigAToB0Tag, pipeline);
    // The tag keeps its own copy, so the pipeline is freed before the result is checked.
    cmsPipelineFree(pipeline);
    if (!ok || !setDescription(profile.get(), description)) return {};
    return saveToMemory(profile.get());
}

std::vector<uint8_t> ICCProfileConverter::sRGBProfile()
{
    ProfileHandle profile(cmsCreate_sRGBProfile());
    if (!profile.get() || !setDescription(profile.get(), "sRGB")) return {};
    return saveToMemory(profile.get());
}

std::vector<uint8_t> ICCProfileConverter::genericRGBProfile()
{
    const cmsCIExyYTRIPLE trinitron = {{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}};
    return matrixShaperProfile(trinitron, 1.8, kGenericRGBDescription);
}

std::vector<uint8_t> ICCProfileConverter::adobeRGB1998Profile()
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // 563/256 is 2.19921875.
    return matrixShaperProfile(primaries, 563.0 / 256.0, kAdobeRGB1998Description);
}
