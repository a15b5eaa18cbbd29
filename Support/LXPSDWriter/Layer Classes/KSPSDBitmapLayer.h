#pragma once
// A layer whose pixels are raw R, G, B, A bytes at document size. The pixels can be
// produced lazily: the prepare callback runs just before the channels are written and
// the release callback right after, so an export holds one layer's pixels at a time.
// The channels are coded in parallel (run-length, or deflate when useDeflate), each
// into its own buffer, then appended in order. Each coded channel posts "PSDExport".
// The writer starts the coding ahead (startChannelCoding: the pixels are prepared on the
// calling thread and each channel is queued) so that several layers code at once; the
// layer then holds its pixels and coded channels until writeLayerChannelsOn, which waits
// for the coding, appends, and releases them (release callback on the writer's thread).

#include "LXPSDLayer.h"

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>

struct z_stream_s;

class KSPSDBitmapLayer : public LXPSDLayer {
public:
    using PrepareCallback = std::function<DataRef(KSPSDBitmapLayer&)>;
    using ReleaseCallback = std::function<void(KSPSDBitmapLayer&, DataRef)>;

    KSPSDBitmapLayer() = default;

    bool hasValidSize() const override { return true; }
    DataRef visibleImageData() override { return storedVisibleImageData(); }
    void setVisibleImageData(DataRef data) { storeVisibleImageData(std::move(data)); }
    Geometry visibleImageGeometry() const override;

    // Pixels from one row to the next; 0 means the document width.
    uint64_t pitch() const { return pitch_; }
    void setPitch(uint64_t pitch) { pitch_ = pitch; }
    bool useDeflate() const { return useDeflate_; }
    void setUseDeflate(bool deflate) { useDeflate_ = deflate; }

    PrepareCallback lazyPrepare() const;
    void setLazyPrepare(PrepareCallback prepare);
    ReleaseCallback lazyRelease() const;
    void setLazyRelease(ReleaseCallback release);

    float hackProgress() const;
    void setHackProgress(float progress);
    float hackProgressStep() const;
    void setHackProgressStep(float step);

    int16_t channelID(int64_t channel) const override;
    bool writeLayerChannelsOn(MutableData& data) override;
    void startChannelCoding(LXPSDWorkQueue& queue) override;
    void abandonChannelCoding() override;

    void writeRLEChannelDataOn(MutableData& data, int64_t channel);
    // False, with nothing appended, when the compressor fails.
    bool writeDeflateChannelDataOn(MutableData& data, int64_t channel);

    // The largest number of channels a bitmap layer writes.
    static constexpr int64_t maximumChannels = 4;

protected:
    void writeChannelDataOn(MutableData& data, int64_t channel) override;
    // One step of the deflate coding (zlib's deflate).
    virtual int deflateStep(z_stream_s& stream, int flush);

private:
    // Whether the stored pixels cover every row the channels read.
    bool hasUsablePixels();
    // Codes the channel into coded (fresh, its room reserved) and keeps it in its slot.
    void compressChannel(int64_t channel, MemoryData& coded);
    // Waits for the queued coding; then releases the pixels and drops the coded channels.
    void endChannelCoding();

    uint64_t pitch_ = 0;
    bool useDeflate_ = false;
    PrepareCallback lazyPrepare_;
    ReleaseCallback lazyRelease_;
    float hackProgress_ = 0;
    float hackProgressStep_ = 0;
    mutable std::mutex mutex_;   // guards the callbacks and the progress values
    std::array<std::optional<std::vector<uint8_t>>, maximumChannels> channelSlots_;
    std::atomic<bool> codingFailed_{false};   // a channel of the current write could not be coded
    // The coding started ahead: one task per channel.
    bool codingStarted_ = false;
    bool codingUsable_ = false;   // the pixels covered every row when it started
    PrepareCallback codingPrepare_;   // the prepare callback that made the pixels, if any
    std::vector<std::future<void>> codingTasks_;
};
