#pragma once
// Group markers. In the layer list a group is an opening layer, its members, then a
// closing layer linked to the opening one. In the file the opening layer is the
// group's divider and the closing layer is the record that shows as the group.
// Markers carry no pixels: their bounds are empty and their channels hold only a
// compression field.

#include "LXPSDLayer.h"

class LXPSDGroupLayer : public LXPSDLayer {
public:
    LXPSDGroupLayer();
    explicit LXPSDGroupLayer(const std::string& name, float opacity = 1.0f, bool isOpened = false);

    bool isOpened() const { return isOpened_; }
    void setIsOpened(bool opened) { isOpened_ = opened; }

    // Takes over name, opacity, opened state and effects (not the blend key).
    void copyGroupInformationFrom(const LXPSDGroupLayer& group);

    bool hasValidSize() const override { return true; }

protected:
    LXRect recordBounds() const override { return LXRect{}; }
    std::optional<std::vector<std::vector<uint8_t>>> layerChannels() override;

private:
    bool isOpened_ = false;
};

// The group's bottom marker: a section divider named "</Layer group>".
class LXPSDGroupOpeningLayer : public LXPSDGroupLayer {
public:
    using LXPSDGroupLayer::LXPSDGroupLayer;

protected:
    MemoryData extraLayerInformation() override;
};

// The group's top record, carrying the group's name, opacity and state.
class LXPSDGroupClosingLayer : public LXPSDGroupLayer {
public:
    LXPSDGroupClosingLayer();

    const std::shared_ptr<LXPSDGroupOpeningLayer>& groupOpeningLayer() const { return groupOpeningLayer_; }
    void setGroupOpeningLayer(std::shared_ptr<LXPSDGroupOpeningLayer> layer) { groupOpeningLayer_ = std::move(layer); }

    void writeLayerInformationOn(MutableData& data) override;

protected:
    MemoryData extraLayerInformation() override;

private:
    std::shared_ptr<LXPSDGroupOpeningLayer> groupOpeningLayer_;
};
