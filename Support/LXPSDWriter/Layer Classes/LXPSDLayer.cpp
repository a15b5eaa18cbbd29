/*
 * Writes one layer of the layer block in two passes. writeLayerInformationOn emits the record with
 * a zero-filled channel table and remembers where it sits. writeLayerChannelsOn then writes the
 * channel bytes and patches that table with each channel's ID and length. Image layers are placed
 * by offset and clipped to the document. The visible part is premultiplied once and cached until
 * the image or document size changes. Each channel is run-length coded at full document size, with
 * fill around the image. Names go out as a padded Pascal string and as a UTF-16 'luni' entry;
 * effects go out as an 'lrFX' block.
 */
#include "LXPSDLayer.h"

#include "LXAppendValue.h"
#include "LXPackedBits.h"
#include "LXPascalString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The name's UTF-8 bytes, cut to at most 255 bytes at a character boundary.
std::string pascalNameBytes(const std::string& name)
{
    // 255 is the most a single count byte can record.
    if (name.size() <= 255) return name;
    // Steps back while byte cut is a continuation byte (10xxxxxx), so no character is split.
    // Example: if bytes 254–256 form one 3-byte character, cut stops at 254 and 254 bytes are
    // kept.
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// UTF-16 code units of a UTF-8 string; malformed bytes become U+FFFD.
std::vector<uint16_t> utf16Units(const std::string& text)
{
    std::vector<uint16_t> units;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Starts as U+FFFD, so an invalid lead byte such as 0x80 or 0xF8 yields one replacement
        // unit and consumes one byte.
        uint32_t code = 0xFFFD;
        size_t extra = 0;
        if (c < 0x80) code = c;
        else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { code = c & 0x07; extra = 3; }
        ++i;
        // Each continuation byte adds six bits. Example: E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC. A missing or wrong byte gives U+FFFD and leaves i on that byte, so it is decoded
        // next.
        for (size_t k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Codes above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
    }
    return units;
}

void appendSigned(MutableData& data, int64_t value, int length)
{
    // The cast keeps a negative coordinate's two's-complement bit pattern for lxAppendValue.
    lxAppendValue(data, static_cast<uint64_t>(value), length);
}

template <typename Effect>
const Effect& effectOrDefault(const std::shared_ptr<Effect>& effect)
{
    // One default-constructed effect per type, shared by all calls, stands in for an unset
    // pointer, so every effect record can still be written.
    static const Effect defaults;
    return effect ? *effect : defaults;
}

} // namespace

LXPSDLayer::LXPSDLayer()
    : LXPSDLayer(4, 1.0f, false, false, "norm")
{
}

LXPSDLayer::LXPSDLayer(int64_t numberOfChannels, float opacity, bool shouldFlipLayerData,
                       bool shouldUnpremultiplyLayerData, const std::string& blendMode)
    : numberOfChannels_(numberOfChannels),
      opacity_(opacity),
      blendMode_(blendMode),
      shouldFlipLayerData_(shouldFlipLayerData),
      shouldUnpremultiplyLayerData_(shouldUnpremultiplyLayerData)
{
}

void LXPSDLayer::setImage(std::shared_ptr<const LXPSDImage> image)
{
    // The same pointer keeps the cached pixels; any other image drops them so visibleImageData
    // renders again.
    if (image == image_) return;
    image_ = std::move(image);
    visibleImageData_.reset();
}

void LXPSDLayer::setDocumentSize(LXSize size)
{
    documentSize_ = size;
    // The document size changes the crop, so the cached pixels are dropped.
    visibleImageData_.reset();
}

LXRect LXPSDLayer::imageCropRegion() const
{
    const double iw = image_ ? image_->width : 0;
    const double ih = image_ ? image_->height : 0;
    const double dw = documentSize_.width;
    const double dh = documentSize_.height;
    LXRect crop;
    // A negative offset crops that many pixels off the image's start; a positive offset crops none
    // there.
    crop.x = offset_.x < 0 ? -offset_.x : 0;
    crop.y = offset_.y < 0 ? -offset_.y : 0;
    // Example: a document 100 wide and an image 80 wide. At x = -10 the crop is x 10, width
    // min(100, 70) - 0 = 70. At x = 50 the width is min(100, 130) - 50 = 50. The width is zero or
    // negative when the image lies wholly outside.
    crop.width = std::min(dw, iw + offset_.x) - std::max(offset_.x, 0.0);
    crop.height = std::min(dh, ih + offset_.y) - std::max(offset_.y, 0.0);
    return crop;
}

LXRect LXPSDLayer::imageInDocumentRegion() const
{
    const LXRect crop = imageCropRegion();
    LXRect region;
    // The offset is clamped into the document; the region's size is the crop's.
    region.x = std::clamp(offset_.x, 0.0, std::max(documentSize_.width, 0.0));
    region.y = std::clamp(offset_.y, 0.0, std::max(documentSize_.height, 0.0));
    region.width = crop.width;
    region.height = crop.height;
    return region;
}

bool LXPSDLayer::hasValidSize() const
{
    const LXRect crop = imageCropRegion();
    return crop.width > 0 && crop.height > 0;
}

std::shared_ptr<LXPSDImage> LXPSDLayer::croppedImage() const
{
    if (!image_ || !hasValidSize()) return nullptr;
    const LXRect crop = imageCropRegion();
    const int x0 = static_cast<int>(crop.x);
    const int y0 = static_cast<int>(crop.y);
    // The truncated crop size is also bounded by the image, so every row copy stays inside it.
    const int w = std::min(static_cast<int>(crop.width), image_->width - x0);
    const int h = std::min(static_cast<int>(crop.height), image_->height - y0);
    // Also refuses an rgba buffer shorter than width × height × 4 bytes.
    if (w <= 0 || h <= 0 || image_->rgba.size() < static_cast<size_t>(image_->width) * image_->height * 4)
        return nullptr;
    auto cropped = std::make_shared<LXPSDImage>();
    cropped->width = w;
    cropped->height = h;
    cropped->rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = image_->rgba.data() + (static_cast<size_t>(y0 + y) * image_->width + x0) * 4;
        std::memcpy(cropped->rgba.data() + static_cast<size_t>(y) * w * 4, from, static_cast<size_t>(w) * 4);
    }
    return cropped;
}

DataRef LXPSDLayer::visibleImageData()
{
    // The cached premultiplied copy is reused until setImage or setDocumentSize drops it.
    if (visibleImageData_) return visibleImageData_;
    const std::shared_ptr<LXPSDImage> cropped = croppedImage();
    if (!cropped) return nullptr;
    // Rendered premultiplied, as a bitmap context would hold it.
    std::vector<uint8_t> pixels(cropped->rgba.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned a = cropped->rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>((cropped->rgba[i + c] * a + 127) / 255);
        pixels[i + 3] = static_cast<uint8_t>(a);
    }
    visibleImageData_ = DataBuffer::owning(std::move(pixels));
    return visibleImageData_;
}

LXPSDLayer::Geometry LXPSDLayer::visibleImageGeometry() const
{
    const LXRect crop = imageCropRegion();
    Geometry geometry;
    // Geometry stays all zero when nothing of the image is visible.
    if (crop.width > 0 && crop.height > 0) {
        geometry.width = static_cast<int64_t>(crop.width);
        geometry.height = static_cast<int64_t>(crop.height);
        // Rows are packed tightly at 4 bytes a pixel, matching visibleImageData.
        geometry.strideBytes = geometry.width * 4;
    }
    return geometry;
}

// ---- The record -------------------------------------------------------------

LXRect LXPSDLayer::recordBounds() const
{
    // Spans the whole document because writeChannelDataOn writes every channel at full document
    // size.
    return LXRect{0, 0, documentSize_.width, documentSize_.height};
}

void LXPSDLayer::writeLayerInformationOn(MutableData& data)
{
    const LXRect bounds = recordBounds();
    // Bounds go in the order top, left, bottom, right.
    appendSigned(data, static_cast<int64_t>(bounds.y), 4);
    appendSigned(data, static_cast<int64_t>(bounds.x), 4);
    appendSigned(data, static_cast<int64_t>(bounds.y + bounds.height), 4);
    appendSigned(data, static_cast<int64_t>(bounds.x + bounds.width), 4);

    const int64_t channels = std::max<int64_t>(recordChannelCount(), 0);
    lxAppendValue(data, static_cast<uint64_t>(channels), 2);
    // Remembered so writeChannelTable can overwrite these 6-byte entries (2-byte ID, 4-byte
    // length) later. writeLayerChannelsOn must therefore write into this same data afterwards.
    channelTablePosition_ = data.length();
    data.increaseLengthBy(static_cast<uint64_t>(channels) * 6);

    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, blendMode_, 4);
    const float opacity = std::clamp(opacity_, 0.0f, 1.0f);
    // Opacity is clamped to 0–1 and rounded up to 0–255. Example: 0.5 gives ceil(127.5) = 128.
    lxAppendValue(data, static_cast<uint64_t>(std::ceil(opacity * 255.0f)), 1);
    lxAppendValue(data, shouldClip_ ? 1 : 0, 1);
    // Only the low 8 bits of flags fit the byte.
    lxAppendValue(data, flags_ & 0xFF, 1);
    lxAppendValue(data, 0, 1);

    MemoryData extra = extraLayerInformation();
    // The block is built separately so its length can precede it.
    lxAppendValue(data, extra.length(), 4);
    data.appendData(extra.bytes());
}

MemoryData LXPSDLayer::extraLayerInformation()
{
    MemoryData extra;
    writeLayerMaskDataOn(extra);
    lxAppendValue(extra, 0, 4);   // blending ranges
    writeNameOn(extra, 4);
    writeEffectsLayerOn(extra);
    writeUnicodeNameOn(extra);
    return extra;
}

bool LXPSDLayer::hasUserMaskChannel() const
{
    for (int64_t i = 0; i < recordChannelCount(); ++i)
        if (channelID(i) == -2) return true;
    return false;
}

void LXPSDLayer::writeLayerMaskDataOn(MutableData& data)
{
    if (!hasUserMaskChannel()) {
        lxAppendValue(data, 0, 4);
        return;
    }
    // Section length 20: four 4-byte bounds covering the whole document, then 1 colour byte, 1
    // flags byte and 2 padding bytes.
    lxAppendValue(data, 20, 4);
    lxAppendValue(data, 0, 4);                                                    // top
    lxAppendValue(data, 0, 4);                                                    // left
    appendSigned(data, static_cast<int64_t>(documentSize_.height), 4);            // bottom
    appendSigned(data, static_cast<int64_t>(documentSize_.width), 4);             // right
    lxAppendValue(data, 255, 1);   // default colour: outside the mask shows the layer
    lxAppendValue(data, 0, 1);     // flags: positioned in the document, enabled
    lxAppendValue(data, 0, 2);     // padding
}

void LXPSDLayer::writeNameOn(MutableData& data, int padding)
{
    const std::string bytes = pascalNameBytes(name_);
    // A length byte precedes the bytes, e.g. 'Bg' becomes 0x02 'B' 'g'.
    std::string counted(1, static_cast<char>(bytes.size()));
    counted += bytes;
    std::string padded = lxPascalStringPaddedTo(counted, padding);
    // The first byte after the counted string is set to a space; any further padding is left as
    // lxPascalStringPaddedTo made it.
    if (padded.size() > counted.size()) padded[counted.size()] = ' ';
    data.appendBytes(padded.data(), padded.size());
}

void LXPSDLayer::writeUnicodeNameOn(MutableData& data)
{
    const std::vector<uint16_t> units = utf16Units(name_);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, "luni", 4);
    // The length counts the 4-byte unit count plus 2 bytes per unit; no terminator is added.
    lxAppendValue(data, units.size() * 2 + 4, 4);
    lxAppendValue(data, units.size(), 4);
    for (uint16_t unit : units) lxAppendValue(data, unit, 2);
}

int16_t LXPSDLayer::channelID(int64_t channel) const
{
    // Index 3 gets ID -1, the transparency channel in the layer format; indexes 0–2 keep their own
    // value as ID.
    return channel == 3 ? -1 : static_cast<int16_t>(channel);
}

// ---- Channel data -----------------------------------------------------------

bool LXPSDLayer::writeLayerChannelsOn(MutableData& data)
{
    // Layers that hold ready channels append them as they are; others code each channel from
    // pixels. Both paths return true.
    if (auto channels = layerChannels()) {
        std::vector<uint64_t> lengths;
        for (const std::vector<uint8_t>& channel : *channels) {
            data.appendData(channel);
            lengths.push_back(channel.size());
        }
        writeChannelTable(data, lengths);
    } else {
        writeLayerChannelsDirectlyOn(data);
    }
    return true;
}

std::optional<std::vector<std::vector<uint8_t>>> LXPSDLayer::layerChannels()
{
    return std::nullopt;
}

void LXPSDLayer::writeLayerChannelsDirectlyOn(MutableData& data)
{
    std::vector<uint64_t> lengths;
    for (int64_t i = 0; i < recordChannelCount(); ++i) {
        const uint64_t start = data.length();
        writeChannelDataOn(data, i);
        // Each channel's length is measured from the bytes it appended.
        const uint64_t length = data.length() - start;
        data.releaseRange(start, length);
        lengths.push_back(length);
    }
    writeChannelTable(data, lengths);
}

void LXPSDLayer::writeChannelTable(MutableData& data, const std::vector<uint64_t>& lengths)
{
    MemoryData table;
    for (size_t i = 0; i < lengths.size(); ++i) {
        // Entry i pairs channelID(i) with the i-th length. The cast writes -1 and -2 as 0xFFFF and
        // 0xFFFE.
        lxAppendValue(table, static_cast<uint16_t>(channelID(static_cast<int64_t>(i))), 2);
        lxAppendValue(table, lengths[i], 4);
    }
    // Overwrites the zeroed table reserved by writeLayerInformationOn; nothing is replaced when
    // there are no channels.
    if (table.length()) data.replaceBytesInRange(channelTablePosition_, table.length(), table.bytes().data());
}

void LXPSDLayer::writeChannelDataOn(MutableData& data, int64_t channel)
{
    const int64_t dw = static_cast<int64_t>(documentSize_.width);
    const int64_t dh = static_cast<int64_t>(documentSize_.height);
    const LXRect region = imageInDocumentRegion();
    const int64_t x = static_cast<int64_t>(std::floor(region.x));
    const int64_t y = static_cast<int64_t>(std::floor(region.y));
    const int64_t w = static_cast<int64_t>(std::floor(region.width));
    const int64_t h = static_cast<int64_t>(std::floor(region.height));

    // Area outside the image is filled with 255 for layers with fewer than 4 channels, else with
    // 0.
    const uint8_t fill = numberOfChannels_ < 4 ? 255 : 0;
    // One row of fill samples, at least one long, from which every pad is packed.
    const std::vector<uint8_t> fillSamples(static_cast<size_t>(std::max<int64_t>(dw, 1)), fill);
    auto packedFill = [&](int64_t count) {
        return count > 0 ? lxPackedBitsForRange(fillSamples.data(), 0, static_cast<size_t>(count), 1)
                         : std::vector<uint8_t>();
    };
    // Packed once per channel and reused: a full row, a left pad of x samples and a right pad of
    // dw - x - w samples. Example: dw 100, x 20, w 50 gives pads of 20 and 30.
    const std::vector<uint8_t> fillRow = packedFill(dw);
    const std::vector<uint8_t> leftPad = packedFill(x);
    const std::vector<uint8_t> rightPad = packedFill(dw - x - w);

    const DataRef pixels = visibleImageData();
    const Geometry geometry = visibleImageGeometry();
    // Pixels are used only when the buffer covers h rows of w pixels at the geometry's stride.
    // Otherwise rows inside the image get only their pads.
    const bool pixelsUsable = pixels && w > 0 && geometry.width >= w && geometry.height >= h
        && pixels->length() >= static_cast<size_t>(geometry.strideBytes * (h - 1) + w * 4);

    // Compression 1, then a 2-byte length for each document row, reserved here and patched after
    // the rows are written.
    lxAppendValue(data, 1, 2);
    const uint64_t tablePosition = data.length();
    data.increaseLengthBy(static_cast<uint64_t>(std::max<int64_t>(dh, 0)) * 2);
    MemoryData table;
    for (int64_t r = 0; r < dh; ++r) {
        uint64_t rowLength = 0;
        // Rows above or below the image are all fill.
        if (r < y || r >= y + h) {
            data.appendData(fillRow);
            rowLength = fillRow.size();
        } else {
            // The left pad is added only when the image starts to the right of the edge; a
            // region.x below 0.01 counts as 0.
            if (region.x > 0.01) {
                data.appendData(leftPad);
                rowLength += leftPad.size();
            }
            if (pixelsUsable) {
                // Starts at this channel's byte within the row, 4 being the distance between one
                // pixel's samples. Example: channel 2, row 1, stride 400 gives byte 402.
                const size_t start = static_cast<size_t>(channel + (r - y) * geometry.strideBytes);
                const std::vector<uint8_t> row = lxPackedBitsForRange(pixels->bytes(), start, static_cast<size_t>(w) * 4, 4);
                data.appendData(row);
                rowLength += row.size();
            }
            if (x + w < dw) {
                data.appendData(rightPad);
                rowLength += rightPad.size();
            }
        }
        // Each row's coded length is stored in 2 bytes.
        lxAppendValue(table, rowLength, 2);
    }
    if (table.length()) data.replaceBytesInRange(tablePosition, table.length(), table.bytes().data());
}

// ---- Effects ----------------------------------------------------------------

void LXPSDLayer::writeEffectsLayerOn(MutableData& data)
{
    // Writes an effects block only when at least one effect is both set and enabled.
    const bool anyEnabled = (dropShadowEffectLayerInformation && dropShadowEffectLayerInformation->enabled())
        || (innerShadowEffectLayerInformation && innerShadowEffectLayerInformation->enabled())
        || (outerGlowEffectLayerInformation && outerGlowEffectLayerInformation->enabled())
        || (innerGlowEffectLayerInformation && innerGlowEffectLayerInformation->enabled())
        || (bevelEffectLayerInformation && bevelEffectLayerInformation->enabled())
        || (solidFillEffectLayerInformation && solidFillEffectLayerInformation->enabled());
    if (!anyEnabled) return;

    MemoryData block;
    lxAppendValue(block, 0, 2);   // version
    // Seven records always follow: the common state and all six effects, with unset effects
    // written from defaults.
    lxAppendValue(block, 7, 2);   // records
    writeEffectsLayerCommonStateOn(block);
    writeEffectsLayerDropShadowOn(block);
    writeEffectsLayerInnerShadowOn(block);
    writeEffectsLayerOuterGlowOn(block);
    writeEffectsLayerInnerGlowOn(block);
    writeEffectsLayerBevelOn(block);
    writeEffectsLayerSolidFillOn(block);
    // The block is padded to an even length before its size is written.
    if (block.length() % 2) lxAppendValue(block, 0, 1);

    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, "lrFX", 4);
    lxAppendValue(data, block.length(), 4);
    data.appendData(block.bytes());
}

void LXPSDLayer::writeEffectsLayerCommonStateOn(MutableData& data)
{
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, "cmnS", 4);
    // 7 data bytes follow: a 4-byte zero, a byte 1 and 2 zero bytes.
    lxAppendValue(data, 7, 4);
    lxAppendValue(data, 0, 4);
    lxAppendValue(data, 1, 1);
    lxAppendValue(data, 0, 2);
}

namespace {

void writeShadow(MutableData& data, const char* key, const LXPSDDropShadowEffectLayerInformation& shadow)
{
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, key, 4);
    // 51 = 4 + 2 + 4 + 4 + 4 + 2 + 10 + 4 + 4 + 1 + 1 + 1 + 10: every field written after the
    // length field.
    lxAppendValue(data, 51, 4);
    lxAppendValue(data, 2, 4);
    appendSigned(data, shadow.size(), 2);
    lxAppendValue(data, 0, 4);
    appendSigned(data, shadow.angle(), 4);
    appendSigned(data, shadow.distance(), 4);
    lxAppendValue(data, 0, 2);
    lxAppendCGColorRef(data, shadow.color(), 10);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, shadow.blendMode(), 4);
    lxAppendValue(data, shadow.enabled() ? 1 : 0, 1);
    lxAppendValue(data, shadow.useGlobalLight() ? 1 : 0, 1);
    lxAppendValue(data, static_cast<uint64_t>(shadow.opacity255()), 1);
    // The same colour is written again as the record's last 10 bytes.
    lxAppendCGColorRef(data, shadow.color(), 10);
}

void writeGlowHead(MutableData& data, const char* key, int length, const LXPSDOuterGlowEffectLayerInformation& glow)
{
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, key, 4);
    lxAppendValue(data, static_cast<uint64_t>(length), 4);
    lxAppendValue(data, 2, 4);
    appendSigned(data, glow.size(), 2);
    lxAppendValue(data, 0, 4);
    lxAppendValue(data, 0, 2);
    lxAppendCGColorRef(data, glow.color(), 10);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, glow.blendMode(), 4);
    lxAppendValue(data, glow.enabled() ? 1 : 0, 1);
    lxAppendValue(data, static_cast<uint64_t>(glow.opacity255()), 1);
}

} // namespace

void LXPSDLayer::writeEffectsLayerDropShadowOn(MutableData& data)
{
    writeShadow(data, "dsdw", effectOrDefault(dropShadowEffectLayerInformation));
}

void LXPSDLayer::writeEffectsLayerInnerShadowOn(MutableData& data)
{
    writeShadow(data, "isdw", effectOrDefault(innerShadowEffectLayerInformation));
}

void LXPSDLayer::writeEffectsLayerOuterGlowOn(MutableData& data)
{
    const auto& glow = effectOrDefault(outerGlowEffectLayerInformation);
    // 42 = 32 bytes of head after the length field, plus the 10-byte colour appended below.
    writeGlowHead(data, "oglw", 42, glow);
    lxAppendCGColorRef(data, glow.color(), 10);
}

void LXPSDLayer::writeEffectsLayerInnerGlowOn(MutableData& data)
{
    const auto& glow = effectOrDefault(innerGlowEffectLayerInformation);
    // 43: the same head and colour as the outer glow, plus one source byte.
    writeGlowHead(data, "iglw", 43, glow);
    lxAppendValue(data, static_cast<uint64_t>(glow.source()), 1);
    lxAppendCGColorRef(data, glow.color(), 10);
}

void LXPSDLayer::writeEffectsLayerBevelOn(MutableData& data)
{
    const auto& bevel = effectOrDefault(bevelEffectLayerInformation);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, "bevl", 4);
    // 78 bytes follow: the angle, size, two blend keys, four colour slots and six single-byte
    // settings.
    lxAppendValue(data, 78, 4);
    lxAppendValue(data, 2, 4);
    appendSigned(data, bevel.angle(), 2);
    lxAppendValue(data, 1, 4);
    appendSigned(data, bevel.size(), 4);
    lxAppendValue(data, 0, 2);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, bevel.highlightBlendMode(), 4);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, bevel.shadowBlendMode(), 4);
    lxAppendCGColorRef(data, bevel.highlightColor(), 10);
    lxAppendCGColorRef(data, bevel.shadowColor(), 10);
    lxAppendValue(data, static_cast<uint64_t>(bevel.style()), 1);
    lxAppendValue(data, static_cast<uint64_t>(bevel.highlightOpacity255()), 1);
    lxAppendValue(data, static_cast<uint64_t>(bevel.shadowOpacity255()), 1);
    lxAppendValue(data, bevel.enabled() ? 1 : 0, 1);
    lxAppendValue(data, bevel.useGlobalLight() ? 1 : 0, 1);
    lxAppendValue(data, static_cast<uint64_t>(bevel.direction()), 1);
    lxAppendCGColorRef(data, bevel.highlightColor(), 10);
    lxAppendCGColorRef(data, bevel.shadowColor(), 10);
}

void LXPSDLayer::writeEffectsLayerSolidFillOn(MutableData& data)
{
    const auto& fill = effectOrDefault(solidFillEffectLayerInformation);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, "sofi", 4);
    // 34 = 4 + 4 + 4 + 10 + 1 + 1 + 10 bytes after the length field.
    lxAppendValue(data, 34, 4);
    lxAppendValue(data, 2, 4);
    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendUTF8String(data, fill.blendMode(), 4);
    lxAppendCGColorRef(data, fill.color(), 10);
    lxAppendValue(data, static_cast<uint64_t>(fill.opacity255()), 1);
    lxAppendValue(data, fill.enabled() ? 1 : 0, 1);
    lxAppendCGColorRef(data, fill.color(), 10);
}

std::string LXPSDLayer::description() const
{
    const LXRect crop = imageCropRegion();
    const LXRect region = imageInDocumentRegion();
    char text[512];
    std::snprintf(text, sizeof text,
                  "(super: LXPSDLayer): Layer named '%s' (opacity: %f). Image Crop Region: (%f, %f, %f, %f). "
                  "Image In Document Region (%f, %f, %f, %f)",
                  name_.c_str(), opacity_, crop.x, crop.y, crop.width, crop.height,
                  region.x, region.y, region.width, region.height);
    // snprintf stops at 511 characters, so a long name shortens the text rather than overflowing
    // the buffer.
    return text;
}
