#pragma once
// One layer of the document: its record in the layer-information block and, after
// all records, its channel data, which fills in the record's channel table.
//
// The base class is an image layer: a picture placed at an offset, cut to the
// document and written run-length coded at full document size. Subclasses change the
// pieces they need (groups, bitmap layers, adjustment layers).

#include "LXPSDEffectLayerInformation.h"
#include "LXPSDTypes.h"
#include "MutableData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXPSDCodingBudget;
class WorkQueue;

class LXPSDLayer {
public:
    LXPSDLayer();
    LXPSDLayer(int64_t numberOfChannels, float opacity, bool shouldFlipLayerData,
               bool shouldUnpremultiplyLayerData, const std::string& blendMode);
    virtual ~LXPSDLayer() = default;

    LXPSDLayer(const LXPSDLayer&) = delete;
    LXPSDLayer& operator=(const LXPSDLayer&) = delete;

    // Properties.
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::shared_ptr<const LXPSDImage>& image() const { return image_; }
    void setImage(std::shared_ptr<const LXPSDImage> image);
    LXPoint offset() const { return offset_; }
    void setOffset(LXPoint offset) { offset_ = offset; }
    LXSize documentSize() const { return documentSize_; }
    virtual void setDocumentSize(LXSize size);
    int64_t numberOfChannels() const { return numberOfChannels_; }
    void setNumberOfChannels(int64_t count) { numberOfChannels_ = count; }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    const std::string& blendMode() const { return blendMode_; }
    void setBlendMode(const std::string& mode) { blendMode_ = mode; }
    bool shouldClip() const { return shouldClip_; }
    void setShouldClip(bool clip) { shouldClip_ = clip; }
    uint64_t flags() const { return flags_; }
    void setFlags(uint64_t flags) { flags_ = flags; }
    bool shouldFlipLayerData() const { return shouldFlipLayerData_; }
    void setShouldFlipLayerData(bool flip) { shouldFlipLayerData_ = flip; }
    bool shouldUnpremultiplyLayerData() const { return shouldUnpremultiplyLayerData_; }
    void setShouldUnpremultiplyLayerData(bool unpremultiply) { shouldUnpremultiplyLayerData_ = unpremultiply; }

    // Effects, shared with the client.
    std::shared_ptr<LXPSDDropShadowEffectLayerInformation> dropShadowEffectLayerInformation;
    std::shared_ptr<LXPSDInnerShadowEffectLayerInformation> innerShadowEffectLayerInformation;
    std::shared_ptr<LXPSDOuterGlowEffectLayerInformation> outerGlowEffectLayerInformation;
    std::shared_ptr<LXPSDInnerGlowEffectLayerInformation> innerGlowEffectLayerInformation;
    std::shared_ptr<LXPSDBevelEffectLayerInformation> bevelEffectLayerInformation;
    std::shared_ptr<LXPSDSolidFillEffectLayerInformation> solidFillEffectLayerInformation;

    // Geometry of an image layer.
    LXRect imageCropRegion() const;
    LXRect imageInDocumentRegion() const;
    virtual bool hasValidSize() const;
    std::shared_ptr<LXPSDImage> croppedImage() const;

    // The visible pixels: 4 bytes a pixel, R, G, B, A premultiplied, rows top to bottom.
    virtual DataRef visibleImageData();
    // Width, height and row stride in bytes of visibleImageData.
    struct Geometry {
        int64_t width = 0;
        int64_t height = 0;
        int64_t strideBytes = 0;
    };
    virtual Geometry visibleImageGeometry() const;

    // Writing: the record first, the channels after all records.
    virtual void writeLayerInformationOn(MutableData& data);
    // False when the layer has no pixel data to write; nothing is appended then.
    virtual bool writeLayerChannelsOn(MutableData& data);
    // Layers that code their channels ahead start it here (on queue, what they hold
    // counted in budget until they are written), before writeLayerChannelsOn;
    // abandonChannelCoding ends what was started when the layer will not be written
    // after all. Other layers code while they are written.
    virtual void startChannelCoding(WorkQueue&, LXPSDCodingBudget&) {}
    virtual void abandonChannelCoding() {}
    // The bytes startChannelCoding will count in the budget at first (0: none).
    virtual uint64_t channelCodingBytes() const { return 0; }
    // Whether every channel started ahead is coded (true when none was started).
    virtual bool channelCodingDone() const { return true; }
    // Called at most once, on the writing thread, while the writer waits for room to start
    // this layer's coding: work that holds no more memory (a render into a target that is
    // kept anyway) may be done then instead of after the wait.
    virtual void prepareAhead() {}
    // Channels listed in the record; channelID and writeChannelDataOn take these indexes.
    virtual int64_t recordChannelCount() const { return numberOfChannels_; }
    virtual int16_t channelID(int64_t channel) const;

    // Effects block (empty unless an effect is set and enabled).
    virtual void writeEffectsLayerOn(MutableData& data);
    void writeEffectsLayerCommonStateOn(MutableData& data);
    void writeEffectsLayerDropShadowOn(MutableData& data);
    void writeEffectsLayerInnerShadowOn(MutableData& data);
    void writeEffectsLayerOuterGlowOn(MutableData& data);
    void writeEffectsLayerInnerGlowOn(MutableData& data);
    void writeEffectsLayerBevelOn(MutableData& data);
    void writeEffectsLayerSolidFillOn(MutableData& data);

    std::string description() const;

protected:
    virtual MemoryData extraLayerInformation();
    virtual void writeNameOn(MutableData& data, int padding);
    virtual void writeUnicodeNameOn(MutableData& data);
    // Layer-mask data: 20 bytes (the document, default colour, flags) when a channel
    // is a user mask, else a zero length.
    void writeLayerMaskDataOn(MutableData& data);
    bool hasUserMaskChannel() const;
    // The record's bounds: the whole document, or empty for group markers.
    virtual LXRect recordBounds() const;
    // Channel bytes of layers that keep them ready (groups), else nothing.
    virtual std::optional<std::vector<std::vector<uint8_t>>> layerChannels();
    virtual void writeLayerChannelsDirectlyOn(MutableData& data);
    virtual void writeChannelDataOn(MutableData& data, int64_t channel);

    void dropVisibleImageData() { visibleImageData_.reset(); }
    DataRef storedVisibleImageData() const { return visibleImageData_; }
    void storeVisibleImageData(DataRef data) { visibleImageData_ = std::move(data); }

private:
    void writeChannelTable(MutableData& data, const std::vector<uint64_t>& lengths);

    std::string name_;
    std::shared_ptr<const LXPSDImage> image_;
    LXPoint offset_;
    LXSize documentSize_;
    int64_t numberOfChannels_ = 4;
    float opacity_ = 1.0f;
    std::string blendMode_ = "norm";
    bool shouldClip_ = false;
    uint64_t flags_ = 0;
    bool shouldFlipLayerData_ = false;
    bool shouldUnpremultiplyLayerData_ = false;
    DataRef visibleImageData_;
    uint64_t channelTablePosition_ = 0;
};
