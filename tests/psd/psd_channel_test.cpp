// Channel codings of bitmap layers: run-length and deflate channels decode back to the
// layer's samples, for narrow layers and for rows read from a wider pitch.
#include "psd_test_support.h"

#include "KSPSDBitmapLayer.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>

using namespace psdtest;

namespace {

struct ChannelCase {
    int width;
    int pitch;   // pixels; 0 means the width
};

// Pixels with runs and noise, so both packet kinds and real deflate work occur.
Bytes makePixels(int width, int height, int pitch, uint32_t seed)
{
    const int stride = (pitch ? pitch : width) * 4;
    Bytes pixels(static_cast<size_t>(stride) * height, 0xEE);   // pitch padding marked 0xEE
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[static_cast<size_t>(y) * stride + x * 4 + c] =
                    (x / 7 + y) % 3 == 0 ? static_cast<uint8_t>(40 * c) : static_cast<uint8_t>(random());
    return pixels;
}

Bytes channelSamples(const Bytes& pixels, int width, int height, int pitch, int channel)
{
    const int stride = (pitch ? pitch : width) * 4;
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(pixels[static_cast<size_t>(y) * stride + x * 4 + channel]);
    return samples;
}

} // namespace

TEST(PSDChannels, RunLengthAndDeflateRoundTrip)
{
    const ChannelCase cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {900, 1000}};
    const int height = 37;
    for (const ChannelCase& channelCase : cases) {
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << channelCase.width << " pitch " << channelCase.pitch
                                            << (deflate ? " deflate" : " run-length"));
            const Bytes pixels = makePixels(channelCase.width, height, channelCase.pitch, 7u + channelCase.width);
            KSPSDBitmapLayer layer;
            layer.setDocumentSize({static_cast<double>(channelCase.width), static_cast<double>(height)});
            layer.setPitch(static_cast<uint64_t>(channelCase.pitch));
            layer.setUseDeflate(deflate);
            layer.setVisibleImageData(DataBuffer::owning(pixels));
            for (int channel = 0; channel < 4; ++channel) {
                MemoryData coded;
                if (deflate) layer.writeDeflateChannelDataOn(coded, channel);
                else layer.writeRLEChannelDataOn(coded, channel);
                Bytes decoded;
                ASSERT_TRUE(decodeChannel(coded.bytes(), channelCase.width, height, decoded)) << "channel " << channel;
                EXPECT_EQ(decoded, channelSamples(pixels, channelCase.width, height, channelCase.pitch, channel));
            }
        }
    }
}

TEST(PSDChannels, SingleRowDeflateIsOneCompleteStream)
{
    KSPSDBitmapLayer layer;
    layer.setDocumentSize({3, 1});
    layer.setUseDeflate(true);
    layer.setVisibleImageData(DataBuffer::owning({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    MemoryData coded;
    layer.writeDeflateChannelDataOn(coded, 1);
    Bytes decoded;
    ASSERT_TRUE(decodeChannel(coded.bytes(), 3, 1, decoded));
    EXPECT_EQ(decoded, hex("02 06 0A"));
}

TEST(PSDChannels, ParallelCodingWritesChannelsInOrderAndPostsProgress)
{
    const int width = 40, height = 30;
    const Bytes pixels = makePixels(width, height, 0, 3);
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setDocumentSize({width, height});
    layer->setNumberOfChannels(3);
    layer->setUseDeflate(true);
    layer->setHackProgress(0.25f);
    layer->setHackProgressStep(1.0f / 52);

    int prepared = 0, released = 0;
    layer->setLazyPrepare([&](KSPSDBitmapLayer&) { ++prepared; return DataBuffer::owning(pixels); });
    layer->setLazyRelease([&](KSPSDBitmapLayer&, DataRef data) {
        ++released;
        EXPECT_TRUE(data && data->length() == pixels.size());
    });

    std::mutex mutex;
    std::vector<double> progress;
    kit::ScopedObserver observer(kit::NotificationCenter::defaultCenter(), "PSDExport", nullptr,
                                 [&](const kit::Notification& n) {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     progress.push_back(n.number("progress"));
                                 });

    MemoryData data;
    layer->writeLayerInformationOn(data);
    const size_t recordLength = data.length();
    ASSERT_TRUE(layer->writeLayerChannelsOn(data));

    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(layer->visibleImageData()) << "lazily prepared pixels are dropped after writing";

    ASSERT_EQ(progress.size(), 3u);
    std::sort(progress.begin(), progress.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(progress[i], 0.25 + (i + 1) / 52.0, 1e-5);

    // The channel table names each channel's bytes, and they follow in order.
    Reader table{data.bytes(), 18};
    size_t position = recordLength;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(table.s(2), c);
        const size_t length = table.u(4);
        Bytes channel(data.bytes().begin() + position, data.bytes().begin() + position + length);
        Bytes decoded;
        ASSERT_TRUE(decodeChannel(channel, width, height, decoded));
        EXPECT_EQ(decoded, channelSamples(pixels, width, height, 0, c));
        position += length;
    }
    EXPECT_EQ(position, data.length());
}

TEST(PSDChannels, LayerWithoutPixelsWritesNothing)
{
    KSPSDBitmapLayer layer;
    layer.setDocumentSize({4, 4});
    layer.setLazyPrepare([](KSPSDBitmapLayer&) { return DataBuffer::owning({1, 2, 3}); });   // too short
    MemoryData data;
    layer.writeLayerInformationOn(data);
    const uint64_t before = data.length();
    EXPECT_FALSE(layer.writeLayerChannelsOn(data));
    EXPECT_EQ(data.length(), before);
}
