// What the writer refuses: layers whose stated channels, pitch or size their pixels
// cannot serve. Each would have read past the pixels or written a broken document.
#include "psd_test_support.h"

#include "KSPSDBitmapLayer.h"
#include "LXPSDWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace psdtest;

// Each case states channels or a pitch that the 4 x 3 layer's 48 bytes of RGBA cannot serve, and
// each is tried under both codings; the layer record is written first so the channel writer has
// something to append to.
TEST(PSDBadInput, BitmapLayersThatTheirPixelsCannotServeWriteNothing)
{
    struct Case {
        const char* what;
        int64_t channels;
        uint64_t pitch;
    };
    // Pitch is counted in pixels, so at four bytes a pixel (2^62 + 1) x 4 is 2^64 + 4, which wraps
    // to 4 in 64 bits, and UINT64_MAX - 2 wraps as well.
    const Case cases[] = {
        {"five channels", 5, 0},
        {"sixteen channels", 16, 0},
        {"pitch near 2^62", 4, (uint64_t(1) << 62) + 1},
        {"pitch near 2^64", 4, UINT64_MAX - 2},
    };
    for (const Case& c : cases) {
        for (bool deflate : {false, true}) {
            KSPSDBitmapLayer layer;
            layer.setDocumentSize({4, 3});
            layer.setNumberOfChannels(c.channels);
            layer.setPitch(c.pitch);
            layer.setUseDeflate(deflate);
            layer.setVisibleImageData(DataBuffer::owning(Bytes(4 * 3 * 4, 0x80)));
            MemoryData data;
            layer.writeLayerInformationOn(data);
            // The length after the record alone: any channel byte appended by a refused layer
            // would show as growth past it.
            const uint64_t before = data.length();
            EXPECT_FALSE(layer.writeLayerChannelsOn(data)) << c.what << (deflate ? ", deflate" : ", run-length");
            EXPECT_EQ(data.length(), before) << c.what;

            // Asked directly, a channel beyond R, G, B, A gives no bytes.
            MemoryData direct;
            // Index 4 is past the four channels 0 to 3, so both direct writers must add nothing to
            // the buffer.
            layer.writeRLEChannelDataOn(direct, 4);
            layer.writeDeflateChannelDataOn(direct, 4);
            EXPECT_EQ(direct.length(), 0u) << c.what;
        }
    }
}

// After each refusal the layer list must still be empty, and then one picture with exactly enough
// bytes is accepted, so the refusals come from the pixels and not from the writer.
TEST(PSDBadInput, ImageLayersNeedPixelsForTheirWholeSize)
{
    LXPSDWriter writer;
    writer.setDocumentSize({8, 8});
    auto picture = [](int w, int h, size_t bytes) {
        auto image = std::make_shared<LXPSDImage>();
        image->width = w;
        image->height = h;
        image->rgba.assign(bytes, 0x40);
        return image;
    };
    struct Case {
        const char* what;
        std::shared_ptr<LXPSDImage> image;
    };
    // A 4 x 4 picture needs 4 x 4 x 4 = 64 bytes, so 63 is one short; 2147483647 x 1 would need
    // about 8 GiB but holds 64 bytes, and its width times four does not fit in an int.
    const Case cases[] = {
        {"one byte short", picture(4, 4, 4 * 4 * 4 - 1)},
        {"no bytes", picture(4, 4, 0)},
        {"2147483647 x 1", picture(2147483647, 1, 64)},
        {"negative width", picture(-4, 4, 64)},
        {"no image", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writer.addLayerWithCGImage(c.image, c.what), nullptr) << c.what;
        EXPECT_TRUE(writer.layers().empty()) << c.what;
    }
    EXPECT_NE(writer.addLayerWithCGImage(picture(4, 4, 64), "whole"), nullptr);
    EXPECT_EQ(writer.layers().size(), 1u);
}
