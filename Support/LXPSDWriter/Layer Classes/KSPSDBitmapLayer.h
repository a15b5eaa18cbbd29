#pragma once
// A layer whose pixels are raw R, G, B, A bytes at document size. The pixels can be
// produced lazily: the prepare callback runs just before the channels are coded and the
// release callback as soon as the layer no longer reads them, so an export holds one
// layer's pixels at a time.
// The channels are coded in parallel (run-length, or deflate when useDeflate), each
// into its own buffer, then appended in order. Each coded channel posts "PSDExport".
// The writer starts the coding ahead (startChannelCoding, on the writer's thread): the
// pixels are prepared, split at once into one plane per channel (a byte a pixel) and
// released (release callback on the writer's thread), and each channel is queued. A
// channel's plane is freed as soon as it is coded; the coded channels are held until
// writeLayerChannelsOn, which waits for the coding and appends them. What the layer
// holds (planes, then coded channels) is counted in the writer's budget.
// A layer can instead fill its planes itself (setPlaneFill): the planes are made and
// handed to the callback when the coding starts, and no pixels of the whole layer are
// held beside them. A fill that says which rows it has filled (planeRowsFilled) has
// them coded, and their pages given back, while it fills the rest. Or it can read its pixels a band of rows at a time (setRowSource):
// each channel reads the rows it codes, and neither pixels nor planes are held.

#include "LXPSDLayer.h"
#include "LXPSDCodingBudget.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <mutex>

struct z_stream_s;

class KSPSDBitmapLayer : public LXPSDLayer {
public:
    using PrepareCallback = std::function<DataRef(KSPSDBitmapLayer&)>;
    using ReleaseCallback = std::function<void(KSPSDBitmapLayer&, DataRef)>;
    // Fills planes[c] (width x height bytes, rows packed) for every channel c below
    // channels; false when the pixels cannot be had.
    using PlaneFill = std::function<bool(KSPSDBitmapLayer&, uint8_t* const* planes, int64_t channels)>;
    // Reads rows [y0, y0 + rows) of R, G, B, A pixels (rows packed) into to; false when
    // they cannot be read. Called from the channel workers, several at once.
    using RowSource = std::function<bool(int64_t y0, int64_t rows, uint8_t* to)>;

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
    // Takes the place of the prepare and release callbacks.
    PlaneFill planeFill() const;
    void setPlaneFill(PlaneFill fill);
    // From within the plane fill: rows [0, rows) of channels firstChannel ..
    // firstChannel + channels - 1 are in their planes and stay as they are; the coding
    // goes on with them. rows 0 after rows were told: the fill starts those channels over
    // (it returns once no coding reads their planes). Rows not told are coded once the
    // fill has returned.
    void planeRowsFilled(int64_t firstChannel, int64_t channels, int64_t rows);
    // Takes the place of the other ways to the pixels.
    RowSource rowSource() const;
    void setRowSource(RowSource source);
    // What prepareAhead does (nothing when unset).
    using AheadCallback = std::function<void(KSPSDBitmapLayer&)>;
    void setPrepareAhead(AheadCallback ahead);
    void prepareAhead() override;

    // Copies rows of R, G, B, A pixels (strideBytes apart) into the planes of channels
    // firstChannel .. firstChannel + channels - 1: row r of channel firstChannel + c goes to
    // to[c] + r * width.
    static void splitRows(const uint8_t* pixels, size_t strideBytes, size_t width, size_t rows, int64_t channels,
                          uint8_t* const* to, int64_t firstChannel = 0);

    float hackProgress() const;
    void setHackProgress(float progress);
    float hackProgressStep() const;
    void setHackProgressStep(float step);
    // Also given each progress value the channels post (from the coding workers).
    void setProgressReport(std::function<void(float)> report) { progressReport_ = std::move(report); }

    int16_t channelID(int64_t channel) const override;
    bool writeLayerChannelsOn(MutableData& data) override;
    void startChannelCoding(WorkQueue& queue, LXPSDCodingBudget& budget) override;
    void abandonChannelCoding() override;
    uint64_t channelCodingBytes() const override;
    bool channelCodingDone() const override { return channelsCoding_.load() == 0; }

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
    // The samples of one channel: row r's x-th sample is bytes[r * strideBytes + x * step].
    struct Samples {
        const uint8_t* bytes = nullptr;
        int64_t step = 1;
        int64_t strideBytes = 0;
        int64_t width = 0;
        int64_t height = 0;
        // When set, row r's samples (one byte each) are read from here instead; rows are
        // asked for in order.
        std::function<const uint8_t*(int64_t r)> rowAt;
    };
    // One channel's plane: width x height bytes, mapped on its own so that freeing it
    // gives the memory back at once.
    class Plane {
    public:
        explicit Plane(size_t length);
        ~Plane();
        Plane(const Plane&) = delete;
        Plane& operator=(const Plane&) = delete;
        uint8_t* bytes() const { return bytes_; }
        // Gives back the whole pages below offset: they were read for the last time.
        void releaseBelow(size_t offset);
        // The plane is written again from its first row.
        void startOver() { released_ = 0; }

    private:
        uint8_t* bytes_ = nullptr;
        size_t length_ = 0;
        size_t released_ = 0;
    };
    // Told, now and then while a channel is coded, how many rows were consumed and how
    // long the coded bytes are.
    using CodingProgress = std::function<void(int64_t rows, uint64_t codedLength)>;

    // Whether the stored pixels cover every row the channels read.
    bool hasUsablePixels();
    // The channel's samples in the stored pixels (which must be usable).
    Samples pixelSamples(int64_t channel);
    void codeRLE(MutableData& data, const Samples& samples, const CodingProgress& progress = nullptr);
    bool codeDeflate(MutableData& data, const Samples& samples, const CodingProgress& progress = nullptr);
    // Splits the stored pixels into the planes of the first channels, on the queue.
    void splitIntoPlanes(WorkQueue& queue, int64_t channels);
    // Makes the planes of the first channels.
    void makePlanes(int64_t channels);
    // Has fill fill the planes while the channels code them; false when it could not.
    bool fillPlanes(const PlaneFill& fill, int64_t channels);
    // While a plane fill runs: the rows of each channel's plane that are filled, how often
    // the fill started each over, and the coders holding a row of a plane.
    struct FillProgress {
        std::mutex mutex;
        std::condition_variable changed;
        std::array<int64_t, maximumChannels> rows{};
        std::array<int, maximumChannels> startedOver{};
        int reading = 0;
        bool failed = false;
    };
    // A coder's place in the fill: whether it holds a row, and the start it codes.
    struct FillReader {
        bool reading = false;
        int startedOver = 0;
    };
    // Row r of the channel's plane once the fill has filled it; throws when the fill failed
    // or started the channel over.
    const uint8_t* filledRow(int64_t channel, int64_t r, FillReader& reader);
    // The coder no longer holds a row.
    void stopReading(FillReader& reader);
    // Calls the release callback once for the pixels of the coding started; drops
    // pixels that were prepared for it.
    void releasePixels();
    // Codes the channel's plane (or the rows of the row source) into coded (fresh, its
    // room reserved), giving back the plane's rows as they are consumed, and keeps the
    // coded bytes in the channel's slot.
    void compressChannel(int64_t channel, MemoryData& coded);
    // What a channel holds before it has coded anything: its plane, or the bands it reads.
    uint64_t channelStartBytes() const;
    // Waits for the queued coding; then drops the planes and the coded channels.
    void endChannelCoding();

    uint64_t pitch_ = 0;
    bool useDeflate_ = false;
    PrepareCallback lazyPrepare_;
    ReleaseCallback lazyRelease_;
    PlaneFill planeFill_;
    RowSource rowSource_;
    AheadCallback prepareAhead_;
    RowSource codingRowSource_;   // the row source of the coding started, if any
    float hackProgress_ = 0;
    float hackProgressStep_ = 0;
    std::function<void(float)> progressReport_;
    mutable std::mutex mutex_;   // guards the callbacks and the progress values
    std::array<std::optional<std::vector<uint8_t>>, maximumChannels> channelSlots_;
    std::array<std::unique_ptr<Plane>, maximumChannels> planes_;
    std::unique_ptr<FillProgress> filling_;   // while the coding of a filled layer runs
    std::atomic<bool> codingFailed_{false};   // a channel of the current write could not be coded
    // The coding started ahead: one task per channel.
    bool codingStarted_ = false;
    bool codingUsable_ = false;   // the pixels covered every row when it started
    bool pixelsReleased_ = false;
    PrepareCallback codingPrepare_;   // the prepare callback that made the pixels, if any
    std::vector<std::future<void>> codingTasks_;
    std::atomic<int> channelsCoding_{0};
    LXPSDCodingBudget* codingBudget_ = nullptr;
    std::atomic<uint64_t> budgetHeld_{0};   // what this layer counts in codingBudget_
};
