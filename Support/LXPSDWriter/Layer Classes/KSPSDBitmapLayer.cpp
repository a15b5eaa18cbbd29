#include "KSPSDBitmapLayer.h"

#include "LXAppendValue.h"
#include "LXPSDLog.h"
#include "LXPSDWorkQueue.h"
#include "LXPackedBits.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <memory>
#include <zlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

KSPSDBitmapLayer::PrepareCallback KSPSDBitmapLayer::lazyPrepare() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lazyPrepare_;
}

void KSPSDBitmapLayer::setLazyPrepare(PrepareCallback prepare)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lazyPrepare_ = std::move(prepare);
}

KSPSDBitmapLayer::ReleaseCallback KSPSDBitmapLayer::lazyRelease() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lazyRelease_;
}

void KSPSDBitmapLayer::setLazyRelease(ReleaseCallback release)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lazyRelease_ = std::move(release);
}

float KSPSDBitmapLayer::hackProgress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hackProgress_;
}

void KSPSDBitmapLayer::setHackProgress(float progress)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hackProgress_ = progress;
}

float KSPSDBitmapLayer::hackProgressStep() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hackProgressStep_;
}

void KSPSDBitmapLayer::setHackProgressStep(float step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hackProgressStep_ = step;
}

int16_t KSPSDBitmapLayer::channelID(int64_t channel) const
{
    return channel == 3 ? -2 : static_cast<int16_t>(channel);
}

LXPSDLayer::Geometry KSPSDBitmapLayer::visibleImageGeometry() const
{
    Geometry geometry;
    geometry.width = static_cast<int64_t>(documentSize().width);
    geometry.height = static_cast<int64_t>(documentSize().height);
    // A pitch too large to count in bytes leaves the stride negative: no pixels can serve.
    if (pitch_ > static_cast<uint64_t>(INT64_MAX / 4)) geometry.strideBytes = -1;
    else geometry.strideBytes = (pitch_ ? static_cast<int64_t>(pitch_) : geometry.width) * 4;
    return geometry;
}

bool KSPSDBitmapLayer::hasUsablePixels()
{
    const Geometry geometry = visibleImageGeometry();
    if (geometry.width <= 0 || geometry.height <= 0) return true;   // no rows to read
    const DataRef pixels = visibleImageData();
    if (!pixels || geometry.strideBytes < geometry.width * 4) return false;
    // Counted in 128 bits: a huge stride times the rows must not wrap round to a small size.
    const unsigned __int128 needed =
        static_cast<unsigned __int128>(geometry.strideBytes) * static_cast<uint64_t>(geometry.height - 1) +
        static_cast<unsigned __int128>(geometry.width) * 4;
    return needed <= pixels->length();
}

// ---- Lazy, parallel channel writing -------------------------------------------

void KSPSDBitmapLayer::startChannelCoding(LXPSDWorkQueue& queue)
{
    if (codingStarted_) return;
    codingStarted_ = true;
    const int64_t channels = std::min(numberOfChannels(), maximumChannels);
    codingPrepare_ = lazyPrepare();
    if (codingPrepare_) setVisibleImageData(codingPrepare_(*this));
    codingFailed_ = false;
    // More channels than R, G, B, A pixels hold are refused when the layer is written.
    codingUsable_ = numberOfChannels() <= maximumChannels && (channels <= 0 || hasUsablePixels());
    if (!codingUsable_) return;
    // The coded channels' room is taken here, on the writer's thread, and filled by the
    // workers without growing: the workers' own heaps never hold a channel.
    const Geometry geometry = visibleImageGeometry();
    const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(geometry.width, 0));
    const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(geometry.height, 0));
    const uint64_t room = useDeflate_ ? 64 + w * h + (w * h >> 11) + h * 8 : 2 + h * 2 + h * (w + w / 128 + 2);
    for (int64_t c = 0; c < channels; ++c) {
        auto coded = std::make_shared<MemoryData>();
        coded->reserve(room);
        codingTasks_.push_back(queue.enqueue([this, c, coded] { compressChannel(c, *coded); }));
    }
}

bool KSPSDBitmapLayer::writeLayerChannelsOn(MutableData& data)
{
    if (!codingStarted_) {
        // Written on its own: code the channels on threads of its own.
        LXPSDWorkQueue queue(static_cast<int>(std::max<int64_t>(1, std::min(numberOfChannels(), maximumChannels))));
        startChannelCoding(queue);
        return writeLayerChannelsOn(data);
    }
    for (std::future<void>& task : codingTasks_) task.wait();
    bool written = false;
    if (numberOfChannels() > maximumChannels) {
        lxLog("layer '%s' asks for %lld channels; a bitmap layer has at most %lld", name().c_str(),
              static_cast<long long>(numberOfChannels()), static_cast<long long>(maximumChannels));
    } else if (codingUsable_) {
        for (std::future<void>& task : codingTasks_) task.get();
        codingTasks_.clear();
        if (codingFailed_)
            lxLog("a channel of layer '%s' could not be compressed", name().c_str());
        else
            written = LXPSDLayer::writeLayerChannelsOn(data);
    } else {
        lxLog("no pixel data for layer '%s'", name().c_str());
    }
    endChannelCoding();
    return written;
}

void KSPSDBitmapLayer::abandonChannelCoding()
{
    if (codingStarted_) endChannelCoding();
}

void KSPSDBitmapLayer::endChannelCoding()
{
    for (std::future<void>& task : codingTasks_)
        if (task.valid()) task.wait();
    codingTasks_.clear();
    if (const ReleaseCallback release = lazyRelease()) release(*this, visibleImageData());
    if (codingPrepare_) setVisibleImageData(nullptr);
    codingPrepare_ = nullptr;
    for (auto& slot : channelSlots_) slot.reset();
#if defined(__GLIBC__)
    // The coded channels were built on the workers' own heaps, where freed memory stays
    // with the process; give it back so that memory follows the layers in flight.
    malloc_trim(0);
#endif
    codingStarted_ = false;
    codingUsable_ = false;
}

void KSPSDBitmapLayer::compressChannel(int64_t channel, MemoryData& coded)
{
    if (useDeflate_) {
        if (!writeDeflateChannelDataOn(coded, channel)) codingFailed_ = true;
    } else {
        writeRLEChannelDataOn(coded, channel);
    }
    channelSlots_[static_cast<size_t>(channel)] = coded.takeBytes();

    float progress = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hackProgress_ += hackProgressStep_;
        progress = hackProgress_;
    }
    kit::NotificationCenter::defaultCenter().post("PSDExport", nullptr,
                                                  {{"progress", static_cast<double>(progress)}});
}

void KSPSDBitmapLayer::writeChannelDataOn(MutableData& data, int64_t channel)
{
    if (channel >= 0 && channel < maximumChannels) {
        const auto& slot = channelSlots_[static_cast<size_t>(channel)];
        if (slot) {
            data.appendData(*slot);
            return;
        }
    }
    if (channel < 0 || channel >= maximumChannels) return;   // no such bytes in R, G, B, A pixels
    if (useDeflate_) writeDeflateChannelDataOn(data, channel);
    else writeRLEChannelDataOn(data, channel);
}

// ---- Codings --------------------------------------------------------------------

void KSPSDBitmapLayer::writeRLEChannelDataOn(MutableData& data, int64_t channel)
{
    if (channel < 0 || channel >= maximumChannels || !hasUsablePixels()) return;
    const Geometry geometry = visibleImageGeometry();
    const int64_t w = geometry.width;
    const int64_t h = std::max<int64_t>(geometry.height, 0);
    const DataRef pixels = visibleImageData();

    lxAppendValue(data, 1, 2);
    const uint64_t tablePosition = data.length();
    data.increaseLengthBy(static_cast<uint64_t>(h) * 2);
    MemoryData table;
    for (int64_t r = 0; r < h; ++r) {
        uint64_t rowLength = 0;
        if (w > 0 && pixels) {
            const size_t start = static_cast<size_t>(channel + r * geometry.strideBytes);
            const std::vector<uint8_t> row = lxPackedBitsForRange(pixels->bytes(), start, static_cast<size_t>(w) * 4, 4);
            data.appendData(row);
            rowLength = row.size();
        }
        lxAppendValue(table, rowLength, 2);
    }
    if (table.length()) data.replaceBytesInRange(tablePosition, table.length(), table.bytes().data());
}

int KSPSDBitmapLayer::deflateStep(z_stream_s& stream, int flush) { return deflate(&stream, flush); }

bool KSPSDBitmapLayer::writeDeflateChannelDataOn(MutableData& data, int64_t channel)
{
    if (channel < 0 || channel >= maximumChannels || !hasUsablePixels()) return false;
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) {
        writeRLEChannelDataOn(data, channel);
        return true;
    }
    const Geometry geometry = visibleImageGeometry();
    const size_t w = static_cast<size_t>(std::max<int64_t>(geometry.width, 0));
    const int64_t h = std::max<int64_t>(geometry.height, 0);
    const DataRef pixels = visibleImageData();

    const uint64_t start = data.length();
    lxAppendValue(data, 2, 2);

    std::vector<uint8_t> row(w);
    // The stream goes out a piece at a time: no copy of the whole channel is held here.
    std::vector<uint8_t> out(64 * 1024);
    for (int64_t r = 0; r < h || (h == 0 && r == 0); ++r) {
        if (h > 0 && pixels) {
            const uint8_t* samples = pixels->bytes() + channel + r * geometry.strideBytes;
            for (size_t i = 0; i < w; ++i) row[i] = samples[4 * i];
        }
        const bool last = r + 1 >= h;
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(h > 0 ? w : 0);
        const int flush = last ? Z_FINISH : Z_BLOCK;
        // Run until the row is consumed and, on the last row, the stream is complete;
        // a narrow row can need more room than the row itself.
        for (;;) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            const int result = deflateStep(stream, flush);
            // Z_BUF_ERROR only says no progress was possible; anything else is fatal.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                lxLog("deflate failed (%d) on layer '%s'", result, name().c_str());
                deflateEnd(&stream);
                data.setLength(start);   // nothing of the failed channel stays
                return false;
            }
            data.appendBytes(out.data(), out.size() - stream.avail_out);
            if (last ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0)) break;
        }
        if (last) break;
    }
    lxLog("deflate %ld to %ld", static_cast<long>(stream.total_in), static_cast<long>(stream.total_out));
    deflateEnd(&stream);
    return true;
}
