// Channel codings of bitmap layers: run-length and deflate channels decode back to the
// layer's samples, for narrow layers and for rows read from a wider pitch.
#include "psd_test_support.h"

#include "KSPSDBitmapLayer.h"
#include "LXPackedBits.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>

using namespace psdtest;

namespace {

// One round-trip shape: width in pixels, and the row pitch in pixels, where 0 means rows lie back
// to back.
struct ChannelCase {
    int width;
    int pitch;   // pixels; 0 means the width
};

// Pixels with runs and noise, so both packet kinds and real deflate work occur.
Bytes makePixels(int width, int height, int pitch, uint32_t seed)
{
    // The stride in bytes: a pitch of 1000 pixels gives 4000 bytes a row, whatever the width.
    const int stride = (pitch ? pitch : width) * 4;
    // Bytes between width x 4 and the stride keep 0xEE, so a coder that read padding as samples
    // would decode the wrong values.
    Bytes pixels(static_cast<size_t>(stride) * height, 0xEE);   // pitch padding marked 0xEE
    std::mt19937 random(seed);
    // Where (x / 7 + y) % 3 is 0, each channel c gets the fixed value 40 x c, so rows 0, 3, 6
    // start with runs of seven equal pixels while other stretches are random, giving both run and
    // literal packets.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[static_cast<size_t>(y) * stride + x * 4 + c] =
                    (x / 7 + y) % 3 == 0 ? static_cast<uint8_t>(40 * c) : static_cast<uint8_t>(random());
    return pixels;
}

// The expected plane for one channel: every fourth byte starting at the channel, row by row, with
// the pitch padding left out.
Bytes channelSamples(const Bytes& pixels, int width, int height, int pitch, int channel)
{
    const int stride = (pitch ? pitch : width) * 4;
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(pixels[static_cast<size_t>(y) * stride + x * 4 + channel]);
    return samples;
}

// PackBits as the format describes it, a sample at a time: the oracle for the coder.
Bytes plainPackedBits(const uint8_t* bytes, size_t length, size_t skip)
{
    Bytes out, pending;
    // Writes pending[from, from + count) as one literal; count must be 1 to 128, and a count of 0
    // writes nothing.
    auto literal = [&](size_t from, size_t count) {
        if (count == 0) return;
        out.push_back(static_cast<uint8_t>(count - 1));
        out.insert(out.end(), pending.begin() + static_cast<long>(from), pending.begin() + static_cast<long>(from + count));
    };
    for (size_t i = 0; i < length;) {
        pending.push_back(bytes[i]);
        i += skip;
        const size_t n = pending.size();
        // Once the last three pending samples match, the samples before them go out as a literal
        // and a run starts at three, growing while the next sample matches, up to 127.
        if (n >= 3 && pending[n - 1] == pending[n - 2] && pending[n - 2] == pending[n - 3]) {
            literal(0, n - 3);
            const uint8_t value = pending[n - 1];
            int run = 3;
            while (i < length && run < 127 && bytes[i] == value) {
                ++run;
                i += skip;
            }
            out.push_back(static_cast<uint8_t>(1 - run));
            out.push_back(value);
            pending.clear();
        } else if (n == 130) {
            literal(0, 128);
            pending.erase(pending.begin(), pending.begin() + 128);
        }
    }
    // At the end up to 129 samples can be pending, because 130 always flushes; more than 128 is
    // split into 128 and the rest.
    if (pending.size() > 128) {
        literal(0, 128);
        literal(128, pending.size() - 128);
    } else {
        literal(0, pending.size());
    }
    return out;
}

} // namespace

// Compares the coder with the sample-at-a-time oracle above, byte for byte, over every row built
// below.
TEST(PSDChannels, PackedBitsMatchesSampleBySampleCoding)
{
    // Runs around the packet limits (2, 3, 127, 128, 130, 255 samples), literals around
    // 128 and 130, noise, and runs that start or end a row, read 1, 3 and 4 bytes apart.
    std::mt19937 random(7);
    std::vector<Bytes> rows;
    // Each length gives one noise row and one row all of 9, around the 128-byte literal limit and
    // well past it.
    for (size_t length : {1, 2, 3, 4, 17, 127, 128, 129, 130, 131, 258, 1000, 4096}) {
        Bytes noise(length), flat(length, 9);
        for (auto& b : noise) b = static_cast<uint8_t>(random());
        rows.push_back(noise);
        rows.push_back(flat);
    }
    // Each row is a non-repeating prefix of before bytes, a run of 200, then 40 bytes that
    // alternate 200 and random, so the run sometimes extends by one sample and sometimes not.
    for (int runLength : {2, 3, 4, 126, 127, 128, 129, 130, 254, 255, 300})
        for (int before : {0, 1, 2, 125, 126, 127, 128, 129, 130, 131}) {
            Bytes row;
            // Consecutive prefix bytes differ by 37 modulo 256, so no two neighbours are equal and
            // the prefix codes as literals.
            for (int i = 0; i < before; ++i) row.push_back(static_cast<uint8_t>(i * 37 + 1));
            row.insert(row.end(), static_cast<size_t>(runLength), 200);
            for (int i = 0; i < 40; ++i) row.push_back(static_cast<uint8_t>(i % 2 ? 200 : random()));
            rows.push_back(row);
        }
    for (int i = 0; i < 200; ++i) {   // few values: many short runs at random places
        Bytes row(1 + random() % 600);
        for (auto& b : row) b = static_cast<uint8_t>(random() % 3);
        rows.push_back(row);
    }
    for (const Bytes& samples : rows)
        for (size_t skip : {1, 3, 4}) {
            // The samples spread skip apart, with other bytes between them.
            Bytes spread(samples.size() * skip, 0x5A);
            for (size_t i = 0; i < samples.size(); ++i) spread[i * skip] = samples[i];
            // The range ends at the last sample: 3 samples 4 apart give a length of 9, with no
            // trailing filler.
            const size_t length = (samples.size() - 1) * skip + 1;
            ASSERT_EQ(lxPackedBitsForRange(spread.data(), 0, length, static_cast<int>(skip)),
                      plainPackedBits(spread.data(), length, skip))
                << samples.size() << " samples, skip " << skip;
        }
}

TEST(PSDChannels, RunLengthAndDeflateRoundTrip)
{
    // Widths 1 to 5 cover rows shorter than a run of three and just past it; the last case reads
    // 900 pixels out of each 1000-pixel row.
    const ChannelCase cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {900, 1000}};
    const int height = 37;
    for (const ChannelCase& channelCase : cases) {
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << channelCase.width << " pitch " << channelCase.pitch
                                            << (deflate ? " deflate" : " run-length"));
            // The seed changes with the width, so each case codes different noise.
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
                // Each channel is decoded alone and must equal the plane cut from the same pixels,
                // for either coding.
                ASSERT_TRUE(decodeChannel(coded.bytes(), channelCase.width, height, decoded)) << "channel " << channel;
                EXPECT_EQ(decoded, channelSamples(pixels, channelCase.width, height, channelCase.pitch, channel));
            }
        }
    }
}

// A one-row layer must still give one whole deflate stream; channel 1 of pixels 1 to 12 is the
// second byte of each pixel, 2, 6 and 10.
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

// Three deflate channels with a lazy pixel source: pixels prepared and released once, one progress
// post per channel, and the channel table matching the bytes that follow the record.
TEST(PSDChannels, ParallelCodingWritesChannelsInOrderAndPostsProgress)
{
    const int width = 40, height = 30;
    const Bytes pixels = makePixels(width, height, 0, 3);
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setDocumentSize({width, height});
    layer->setNumberOfChannels(3);
    layer->setUseDeflate(true);
    layer->setHackProgress(0.25f);
    // Progress starts at 0.25 and each channel adds one step of 1/52, so the three posts should be
    // 0.25 plus 1/52, 2/52 and 3/52.
    layer->setHackProgressStep(1.0f / 52);

    int prepared = 0, released = 0;
    layer->setLazyPrepare([&](KSPSDBitmapLayer&) { ++prepared; return DataBuffer::owning(pixels); });
    layer->setLazyRelease([&](KSPSDBitmapLayer&, DataRef data) {
        ++released;
        EXPECT_TRUE(data && data->length() == pixels.size());
    });

    // The callback locks and the values are sorted before checking, so neither the thread a post
    // comes from nor the order of posts is assumed.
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
    // After writing, the layer no longer holds the pixels its prepare callback gave.
    EXPECT_FALSE(layer->visibleImageData()) << "lazily prepared pixels are dropped after writing";

    ASSERT_EQ(progress.size(), 3u);
    // Channels may finish in any order; sorting lets the posts be checked as the steps 1, 2 and 3.
    std::sort(progress.begin(), progress.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(progress[i], 0.25 + (i + 1) / 52.0, 1e-5);

    // The channel table names each channel's bytes, and they follow in order.
    Reader table{data.bytes(), 18};
    size_t position = recordLength;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(table.s(2), c);
        const size_t length = table.u(4);
        // The channels follow the record in table order, so each one starts where the previous
        // one's length ends.
        Bytes channel(data.bytes().begin() + position, data.bytes().begin() + position + length);
        Bytes decoded;
        ASSERT_TRUE(decodeChannel(channel, width, height, decoded));
        EXPECT_EQ(decoded, channelSamples(pixels, width, height, 0, c));
        position += length;
    }
    // The last channel ends the data: no byte is written past the lengths in the table.
    EXPECT_EQ(position, data.length());
}

TEST(PSDChannels, LayerWithoutPixelsWritesNothing)
{
    KSPSDBitmapLayer layer;
    layer.setDocumentSize({4, 4});
    // Three bytes where a 4 x 4 layer needs 64: the write is refused and nothing is appended after
    // the record.
    layer.setLazyPrepare([](KSPSDBitmapLayer&) { return DataBuffer::owning({1, 2, 3}); });   // too short
    MemoryData data;
    layer.writeLayerInformationOn(data);
    const uint64_t before = data.length();
    EXPECT_FALSE(layer.writeLayerChannelsOn(data));
    EXPECT_EQ(data.length(), before);
}

// A layer's pixels can come stored, from a prepare callback, filled straight into its
// planes, or read a band of rows at a time: the document's bytes are the same every way.
// The row source reads bands of 64 rows, so heights of 1, 64, 65 and 150 rows cross none,
// one and several band edges.
TEST(PSDChannels, EveryWayToThePixelsWritesTheSameBytes)
{
    struct Case {
        int width, height, channels;
        bool deflate;
    };
    // Heights 150, 65, 64 and 1 give three, two, one and one 64-row bands; channel counts and
    // codings vary across the cases.
    const Case cases[] = {{40, 150, 3, true}, {40, 150, 4, false}, {7, 65, 1, true}, {5, 64, 4, true}, {3, 1, 3, false}};
    enum Way { Stored, Prepared, Filled, FilledInBands, FilledAndStartedOver, ReadInBands };
    for (const Case& c : cases) {
        const Bytes pixels = makePixels(c.width, c.height, 0, 11u + c.width);
        std::vector<int> rowsAsked;
        auto write = [&](Way way) {
            auto layer = std::make_shared<KSPSDBitmapLayer>();
            layer->setDocumentSize({static_cast<double>(c.width), static_cast<double>(c.height)});
            layer->setNumberOfChannels(c.channels);
            layer->setUseDeflate(c.deflate);
            switch (way) {
            case Stored: layer->setVisibleImageData(DataBuffer::owning(pixels)); break;
            case Prepared: layer->setLazyPrepare([&](KSPSDBitmapLayer&) { return DataBuffer::owning(pixels); }); break;
            // The fill callback writes every plane in one step and is told the layer's channel
            // count.
            case Filled:
                layer->setPlaneFill([&](KSPSDBitmapLayer&, uint8_t* const* planes, int64_t channels) {
                    EXPECT_EQ(channels, c.channels);
                    KSPSDBitmapLayer::splitRows(pixels.data(), size_t(c.width) * 4, size_t(c.width), size_t(c.height),
                                                channels, planes);
                    return true;
                });
                break;
            case FilledInBands:
            case FilledAndStartedOver:
                // Bands of an odd count of rows, each coded while the next is filled; started
                // over, after half the rows were told filled with other bytes.
                layer->setPlaneFill([&, way](KSPSDBitmapLayer& self, uint8_t* const* planes, int64_t channels) {
                    // Pixels from another seed, written into the first half of the planes before
                    // the start-over.
                    const Bytes other = makePixels(c.width, c.height, 0, 99u);
                    auto fill = [&](const Bytes& from, int rows) {
                        // Bands of seven rows: 150 rows give 21 whole bands and a last band of 3.
                        // Each plane pointer is moved down y0 rows of width bytes.
                        for (int y0 = 0; y0 < rows; y0 += 7) {
                            const int band = std::min(7, rows - y0);
                            uint8_t* to[KSPSDBitmapLayer::maximumChannels] = {};
                            for (int64_t k = 0; k < channels; ++k) to[k] = planes[k] + size_t(y0) * c.width;
                            KSPSDBitmapLayer::splitRows(from.data() + size_t(y0) * c.width * 4, size_t(c.width) * 4,
                                                        size_t(c.width), size_t(band), channels, to);
                            // Reports all rows up to the end of this band as filled, so coding can
                            // proceed while the next band is filled.
                            self.planeRowsFilled(0, channels, y0 + band);
                        }
                    };
                    if (way == FilledAndStartedOver) {
                        fill(other, c.height / 2);
                        // Reporting 0 rows after half were reported starts over; the document must
                        // still equal the stored one, so nothing coded from the other bytes may
                        // remain in it.
                        self.planeRowsFilled(0, channels, 0);
                    }
                    fill(pixels, c.height);
                    return true;
                });
                break;
            case ReadInBands:
                layer->setRowSource([&](int64_t y0, int64_t rows, uint8_t* to) {
                    // A single lock for every call, so concurrent reads of bands for different
                    // channels do not race on rowsAsked.
                    static std::mutex mutex;
                    std::lock_guard<std::mutex> lock(mutex);
                    rowsAsked.push_back(static_cast<int>(rows));
                    // Copies rows whole rows starting at row y0; the layer has no pitch here, so
                    // rows lie width x 4 bytes apart.
                    std::copy_n(pixels.begin() + y0 * c.width * 4, rows * c.width * 4, to);
                    return true;
                });
                break;
            }
            MemoryData data;
            layer->writeLayerInformationOn(data);
            EXPECT_TRUE(layer->writeLayerChannelsOn(data));
            return data.bytes();
        };
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.channels << " channels"
                                        << (c.deflate ? ", deflate" : ", run-length"));
        // The stored pixels are the reference; every other way must give exactly these bytes,
        // record and channels.
        const Bytes stored = write(Stored);
        EXPECT_EQ(write(Prepared), stored);
        EXPECT_EQ(write(Filled), stored);
        EXPECT_EQ(write(FilledInBands), stored);
        EXPECT_EQ(write(FilledAndStartedOver), stored);
        EXPECT_EQ(write(ReadInBands), stored);
        // Each channel reads every row once, in bands of at most 64.
        const int bands = (c.height + 63) / 64;
        EXPECT_EQ(rowsAsked.size(), size_t(bands * c.channels));
        int rows = 0;
        for (int asked : rowsAsked) {
            EXPECT_LE(asked, 64);
            rows += asked;
        }
        // The band sizes add up to the height once per channel, so no row is read twice or
        // skipped.
        EXPECT_EQ(rows, c.height * c.channels);
    }
}

// What a layer counts in the writer's budget: its planes, or only the bands a row source
// reads (five bytes a pixel of a 64-row band per channel: the band's pixels and the channel).
TEST(PSDChannels, ARowSourceCountsItsBandsNotItsPlanes)
{
    KSPSDBitmapLayer planes, rows;
    for (KSPSDBitmapLayer* layer : {&planes, &rows}) {
        layer->setDocumentSize({1000, 700});
        layer->setNumberOfChannels(3);
    }
    rows.setRowSource([](int64_t, int64_t, uint8_t*) { return true; });
    // With planes, a layer counts one byte per pixel per channel: 3 x 1000 x 700 = 2,100,000.
    EXPECT_EQ(planes.channelCodingBytes(), 3u * 1000 * 700);
    // With a row source it counts only a 64-row band per channel at five bytes a pixel: 3 x 1000 x
    // 64 x 5 = 960,000.
    EXPECT_EQ(rows.channelCodingBytes(), 3u * 1000 * 64 * 5);
}

// Pixels that cannot be had fail the layer, and nothing of it is written.
TEST(PSDChannels, APlaneFillOrRowSourceThatFailsWritesNothing)
{
    // Way 0 uses a plane fill that always fails; way 1 uses a row source.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "plane fill" : "row source");
        KSPSDBitmapLayer layer;
        layer.setDocumentSize({8, 100});
        layer.setNumberOfChannels(3);
        layer.setUseDeflate(true);
        if (way == 0) layer.setPlaneFill([](KSPSDBitmapLayer&, uint8_t* const*, int64_t) { return false; });
        // The second band cannot be read.
        else layer.setRowSource([](int64_t y0, int64_t, uint8_t* to) {
            // Fills a whole 64-row band of the 8-pixel width but succeeds only for the band at row
            // 0, so the second of the two bands of 100 rows fails.
            std::fill_n(to, 8 * 4 * 64, uint8_t(1));
            return y0 == 0;
        });
        MemoryData data;
        layer.writeLayerInformationOn(data);
        const uint64_t before = data.length();
        EXPECT_FALSE(layer.writeLayerChannelsOn(data));
        EXPECT_EQ(data.length(), before);
    }
}
