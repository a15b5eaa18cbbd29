/*
 * Builds the two pixel-less records that bracket a layer group. Each writes every channel as a
 * bare two-byte compression field and adds an 'lsct' section-divider entry to its extra
 * information. The opening marker briefly renames itself to the divider name so the shared name
 * writers emit it, then restores its own name. The closing marker is the linked one: just before
 * its record is written it pulls name, opacity, opened state and effects from the opening layer it
 * points to.
 */
#include "LXPSDGroupLayer.h"

#include "LXAppendValue.h"

namespace {

// Name written on the divider record; the group's own name is carried by the closing record.
const char* const dividerName = "</Layer group>";

} // namespace

LXPSDGroupLayer::LXPSDGroupLayer()
    : LXPSDGroupLayer(std::string())
{
}

LXPSDGroupLayer::LXPSDGroupLayer(const std::string& name, float opacity, bool isOpened)
    : isOpened_(isOpened)
{
    setName(name);
    setOpacity(opacity);
    // Pass-through blend key for groups. The closing marker's constructor replaces it with 'norm',
    // and copyGroupInformationFrom never copies it.
    setBlendMode("pass");
}

void LXPSDGroupLayer::copyGroupInformationFrom(const LXPSDGroupLayer& group)
{
    setName(group.name());
    setOpacity(group.opacity());
    isOpened_ = group.isOpened();
    dropShadowEffectLayerInformation = group.dropShadowEffectLayerInformation;
    innerShadowEffectLayerInformation = group.innerShadowEffectLayerInformation;
    outerGlowEffectLayerInformation = group.outerGlowEffectLayerInformation;
    innerGlowEffectLayerInformation = group.innerGlowEffectLayerInformation;
    bevelEffectLayerInformation = group.bevelEffectLayerInformation;
    solidFillEffectLayerInformation = group.solidFillEffectLayerInformation;
}

std::optional<std::vector<std::vector<uint8_t>>> LXPSDGroupLayer::layerChannels()
{
    // Each channel is only its compression field: raw, no pixel bytes.
    const int64_t count = std::max<int64_t>(numberOfChannels(), 0);
    // A negative channel count gives no channels. Example: 4 channels give four vectors {0, 0},
    // each a raw compression value, so 8 bytes are appended and every table entry records length
    // 2.
    return std::vector<std::vector<uint8_t>>(static_cast<size_t>(count), std::vector<uint8_t>{0, 0});
}

MemoryData LXPSDGroupOpeningLayer::extraLayerInformation()
{
    const std::string ownName = name();
    // Swapped because writeNameOn and writeUnicodeNameOn read the stored name; the original name
    // is put back once both have run.
    setName(dividerName);
    MemoryData extra;
    lxAppendValue(extra, 0, 4);   // layer mask
    lxAppendValue(extra, 0, 4);   // blending ranges
    writeNameOn(extra, 4);
    lxAppendUTF8String(extra, "8BIM", 4);
    lxAppendUTF8String(extra, "lsct", 4);
    // The 'lsct' data here is 4 bytes: only the divider type that follows.
    lxAppendValue(extra, 4, 4);
    lxAppendValue(extra, 3, 4);   // bounding section divider
    writeUnicodeNameOn(extra);
    setName(ownName);
    return extra;
}

LXPSDGroupClosingLayer::LXPSDGroupClosingLayer()
{
    setBlendMode("norm");
}

void LXPSDGroupClosingLayer::writeLayerInformationOn(MutableData& data)
{
    // The copy happens at write time, so edits to the opening layer made after linking still reach
    // this record. With no link, the closing layer's own settings are written.
    if (groupOpeningLayer_) copyGroupInformationFrom(*groupOpeningLayer_);
    LXPSDGroupLayer::writeLayerInformationOn(data);
}

MemoryData LXPSDGroupClosingLayer::extraLayerInformation()
{
    MemoryData extra;
    lxAppendValue(extra, 0, 4);   // layer mask
    lxAppendValue(extra, 0, 4);   // blending ranges
    writeNameOn(extra, 4);
    lxAppendUTF8String(extra, "8BIM", 4);
    lxAppendUTF8String(extra, "lsct", 4);
    // 12 bytes: the 4-byte type, then the '8BIM' signature and the 4-byte blend key.
    lxAppendValue(extra, 12, 4);
    // Type 1 marks an open folder and 2 a closed one, in contrast to the divider's 3.
    lxAppendValue(extra, isOpened() ? 1 : 2, 4);
    lxAppendUTF8String(extra, "8BIM", 4);
    lxAppendUTF8String(extra, blendMode(), 4);
    // Adds nothing unless an effect is set and enabled.
    writeEffectsLayerOn(extra);
    writeUnicodeNameOn(extra);
    return extra;
}
