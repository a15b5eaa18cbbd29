#pragma once
// An adjustment layer: a colour adjustment described in the layer's extra data
// (exposure "expA", colour lookup "clrL" or curves "curv"), optionally limited by a
// one-channel mask that is written like any bitmap layer's channel.
//
// With no channel or one (the mask), the record has empty bounds and lists four empty
// colour channels (-1, 0, 1, 2: a compression field each) before the mask, as readers
// expect every RGB layer to name its colour channels.

#include "KSPSDBitmapLayer.h"

#include <optional>
#include <string>
#include <vector>

class LXPSDAdjustmentLayer : public KSPSDBitmapLayer {
public:
    // No channels, flags 24 (pixel data irrelevant to the appearance).
    LXPSDAdjustmentLayer();

    bool hasValidSize() const override { return true; }
    int64_t recordChannelCount() const override;
    int16_t channelID(int64_t channel) const override;

    // The stored block: "8BIM", key, length, data (padded to even, pad counted).
    const std::optional<std::vector<uint8_t>>& adjustmentData() const { return adjustmentData_; }
    // Replaces the block; an empty key or no data leaves the layer without one.
    void setAdjustment(const std::string& key, const std::optional<std::vector<uint8_t>>& data);
    void setExposure(float exposure, float offset, float gamma);
    // Refused (false, block unchanged) without profile data.
    bool setColorLookup(const std::vector<uint8_t>& profile);
    // Refused (false, block unchanged) when a curve has an odd count of numbers.
    bool setCurves(const std::vector<std::vector<double>>& curves);

    void writeEffectsLayerOn(MutableData& data) override;

protected:
    LXRect recordBounds() const override;
    void writeChannelDataOn(MutableData& data, int64_t channel) override;

private:
    // Whether the record carries the empty colour channels and at most a mask.
    bool isMaskOnly() const { return numberOfChannels() <= 1; }

    std::optional<std::vector<uint8_t>> adjustmentData_;
};
