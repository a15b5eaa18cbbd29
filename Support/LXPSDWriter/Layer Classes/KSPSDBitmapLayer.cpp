#include "KSPSDBitmapLayer.h"

#include "LXAppendValue.h"
#include "LXPSDLog.h"
#include "LXPackedBits.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <thread>
#include <zlib.h>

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

bool KSPSDBitmapLayer::writeLayerChannelsOn(MutableData& data)
{
    const int64_t channels = std::min(numberOfChannels(), maximumChannels);
    const PrepareCallback prepare = lazyPrepare();
    if (prepare) setVisibleImageData(prepare(*this));

    bool written = false;
    codingFailed_ = false;
    if (numberOfChannels() > maximumChannels) {
        lxLog("layer '%s' asks for %lld channels; a bitmap layer has at most %lld", name().c_str(),
              static_cast<long long>(numberOfChannels()), static_cast<long long>(maximumChannels));
    } else if (channels <= 0 || hasUsablePixels()) {
        if (channels == 1) {
            compressChannel(0);
        } else if (channels > 1) {
            std::vector<std::thread> workers;
            for (int64_t c = 0; c < channels; ++c) workers.emplace_back([this, c] { compressChannel(c); });
            for (std::thread& worker : workers) worker.join();
        }
        if (codingFailed_)
            lxLog("a channel of layer '%s' could not be compressed", name().c_str());
        else
            written = LXPSDLayer::writeLayerChannelsOn(data);
    } else {
        lxLog("no pixel data for layer '%s'", name().c_str());
    }

    if (const ReleaseCallback release = lazyRelease()) release(*this, visibleImageData());
    if (prepare) setVisibleImageData(nullptr);
    for (auto& slot : channelSlots_) slot.reset();
    return written;
}

void KSPSDBitmapLayer::compressChannel(int64_t channel)
{
    MemoryData coded;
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

    lxAppendValue(data, 2, 2);

    std::vector<uint8_t> row(w);
    std::vector<uint8_t> out(std::max<size_t>(w * 4, 64));
    size_t produced = 0;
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
            if (out.size() - produced < 64) out.resize(out.size() * 2);
            stream.next_out = out.data() + produced;
            stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
            const uInt room = stream.avail_out;
            const int result = deflateStep(stream, flush);
            produced += room - stream.avail_out;
            // Z_BUF_ERROR only says no progress was possible; anything else is fatal.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                lxLog("deflate failed (%d) on layer '%s'", result, name().c_str());
                deflateEnd(&stream);
                return false;
            }
            if (last ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0)) break;
        }
        if (last) break;
    }
    lxLog("deflate %ld to %ld", static_cast<long>(stream.total_in), static_cast<long>(stream.total_out));
    deflateEnd(&stream);
    data.appendBytes(out.data(), produced);
    return true;
}
