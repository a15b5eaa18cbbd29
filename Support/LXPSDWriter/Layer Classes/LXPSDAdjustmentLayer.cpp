/*
 * Builds an adjustment layer's record on top of the bitmap layer. With at most one channel it
 * switches to a mask-only form: four placeholder colour channels are counted, named and written as
 * bare compression fields ahead of the mask, and the bounds are left empty. With more channels
 * every call goes straight to the bitmap layer. Each setter builds a payload for setAdjustment,
 * which wraps it in a padded, keyed block; writeEffectsLayerOn appends that block.
 */
#include "LXPSDAdjustmentLayer.h"

#include "LXAppendEnum.h"
#include "LXAppendValue.h"

#include <algorithm>

LXPSDAdjustmentLayer::LXPSDAdjustmentLayer()
{
    setNumberOfChannels(0);
    setFlags(24);
}

namespace {

constexpr int64_t emptyColourChannels = 4;

} // namespace

int64_t LXPSDAdjustmentLayer::recordChannelCount() const
{
    // With one channel (the mask) the record counts 4 + 1 = 5; with none it counts 4. The max
    // keeps a negative count from lowering the four.
    return isMaskOnly() ? emptyColourChannels + std::max<int64_t>(numberOfChannels(), 0) : numberOfChannels();
}

int16_t LXPSDAdjustmentLayer::channelID(int64_t channel) const
{
    if (!isMaskOnly()) return KSPSDBitmapLayer::channelID(channel);
    // Channels 0 to 3 become IDs -1, 0, 1, 2; channel 4, the mask, becomes -2.
    return channel < emptyColourChannels ? static_cast<int16_t>(channel - 1) : -2;
}

LXRect LXPSDAdjustmentLayer::recordBounds() const
{
    return isMaskOnly() ? LXRect{} : KSPSDBitmapLayer::recordBounds();
}

void LXPSDAdjustmentLayer::writeChannelDataOn(MutableData& data, int64_t channel)
{
    if (!isMaskOnly()) {
        KSPSDBitmapLayer::writeChannelDataOn(data, channel);
    } else if (channel < emptyColourChannels) {
        lxAppendValue(data, 0, 2);   // raw, no pixel bytes
    } else {
        // Record channel 4 maps back to the layer's own channel 0, whose pixels are the mask.
        KSPSDBitmapLayer::writeChannelDataOn(data, channel - emptyColourChannels);
    }
}

void LXPSDAdjustmentLayer::setAdjustment(const std::string& key, const std::optional<std::vector<uint8_t>>& data)
{
    // Cleared first, so an empty key or missing data also drops any earlier block.
    adjustmentData_.reset();
    if (key.empty() || !data) return;
    // Readers step over additional layer information in even lengths; the pad is
    // counted in the length.
    const uint64_t paddedLength = data->size() + (data->size() % 2);
    MemoryData block;
    lxAppendUTF8String(block, "8BIM", 4);
    lxAppendUTF8String(block, key, 4);
    lxAppendValue(block, paddedLength, 4);
    block.appendData(*data);
    // Example: 5 data bytes give a length field of 6 and one zero byte here.
    if (paddedLength != data->size()) lxAppendValue(block, 0, 1);
    adjustmentData_ = block.takeBytes();
}

void LXPSDAdjustmentLayer::setExposure(float exposure, float offset, float gamma)
{
    MemoryData data;
    lxAppendValue(data, 1, 2);
    lxAppendValue(data, exposure);
    lxAppendValue(data, offset);
    lxAppendValue(data, gamma);
    lxAppendValue(data, 0, 2);
    setAdjustment("expA", data.bytes());
}

bool LXPSDAdjustmentLayer::setColorLookup(const std::vector<uint8_t>& profile)
{
    // Returning before setAdjustment is called leaves the earlier block in place.
    if (profile.empty()) return false;
    MemoryData data;
    lxAppendValue(data, 1, 2);        // version
    lxAppendValue(data, 16, 4);       // descriptor version
    lxAppendValue(data, 1, 4);        // name: one NUL character
    lxAppendValue(data, 0, 2);
    lxAppendValue(data, 0, 4);        // four-character class id follows
    lxAppendUTF8String(data, "null", 4);
    lxAppendValue(data, 1, 4);        // one item
    lxAppendData(data, profile, "profile");
    lxAppendValue(data, 0, 4);
    setAdjustment("clrL", data.bytes());
    return true;
}

bool LXPSDAdjustmentLayer::setCurves(const std::vector<std::vector<double>>& curves)
{
    // Checked before anything is built, so a refusal keeps the earlier block.
    for (const auto& curve : curves)
        if (curve.size() % 2 != 0) return false;
    MemoryData data;
    lxAppendValue(data, 0, 1);
    lxAppendValue(data, 1, 2);
    lxAppendValue(data, 0, 2);
    // One bit per curve: three curves give 0b111 = 7.
    lxAppendValue(data, (1u << curves.size()) - 1, 2);
    for (const auto& curve : curves) lxAppendCurve(data, curve);
    lxAppendUTF8String(data, "Crv ", 4);
    lxAppendValue(data, 4, 2);
    lxAppendValue(data, 0, 2);
    lxAppendValue(data, curves.size(), 2);
    // Each curve is written a second time, this time preceded by its index.
    for (size_t i = 0; i < curves.size(); ++i) {
        lxAppendValue(data, i, 2);
        lxAppendCurve(data, curves[i]);
    }
    lxAppendValue(data, 0, 3);
    setAdjustment("curv", data.bytes());
    return true;
}

void LXPSDAdjustmentLayer::writeEffectsLayerOn(MutableData& data)
{
    // The adjustment block comes before whatever extra data the bitmap layer writes.
    if (adjustmentData_) data.appendData(*adjustmentData_);
    KSPSDBitmapLayer::writeEffectsLayerOn(data);
}
