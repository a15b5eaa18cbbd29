#include "KSPSDBitmapLayer.h"

#include "LXAppendValue.h"
#include "LXPSDLog.h"
#include "WorkQueue.h"
#include "LXPackedBits.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

KSPSDBitmapLayer::PlaneFill KSPSDBitmapLayer::planeFill() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return planeFill_;
}

void KSPSDBitmapLayer::setPlaneFill(PlaneFill fill)
{
    std::lock_guard<std::mutex> lock(mutex_);
    planeFill_ = std::move(fill);
}

KSPSDBitmapLayer::RowSource KSPSDBitmapLayer::rowSource() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rowSource_;
}

void KSPSDBitmapLayer::setRowSource(RowSource source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rowSource_ = std::move(source);
}

void KSPSDBitmapLayer::setPrepareAhead(AheadCallback ahead)
{
    std::lock_guard<std::mutex> lock(mutex_);
    prepareAhead_ = std::move(ahead);
}

void KSPSDBitmapLayer::prepareAhead()
{
    AheadCallback ahead;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ahead = prepareAhead_;
    }
    if (ahead) ahead(*this);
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

KSPSDBitmapLayer::Plane::Plane(size_t length)
    : length_(std::max<size_t>(length, 1))
{
    void* bytes = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(bytes);
}

KSPSDBitmapLayer::Plane::~Plane()
{
    ::munmap(bytes_, length_);
}

void KSPSDBitmapLayer::Plane::releaseBelow(size_t offset)
{
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t end = std::min(offset, length_) / page * page;
    if (end <= released_) return;
    ::madvise(bytes_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

KSPSDBitmapLayer::Samples KSPSDBitmapLayer::pixelSamples(int64_t channel)
{
    const Geometry geometry = visibleImageGeometry();
    const DataRef pixels = visibleImageData();
    Samples samples;
    samples.bytes = pixels ? pixels->bytes() + channel : nullptr;
    samples.step = 4;
    samples.strideBytes = geometry.strideBytes;
    samples.width = geometry.width;
    samples.height = std::max<int64_t>(geometry.height, 0);
    return samples;
}

// ---- Lazy, parallel channel writing -------------------------------------------

namespace {
// Rows a channel read from a row source at a time.
constexpr int64_t sourceBandRows = 64;
} // namespace

uint64_t KSPSDBitmapLayer::channelStartBytes() const
{
    const Geometry geometry = visibleImageGeometry();
    if (geometry.width <= 0 || geometry.height <= 0) return 0;
    const uint64_t w = static_cast<uint64_t>(geometry.width);
    // Read as R, G, B, A, then gathered into the channel's bytes.
    if (rowSource()) return w * static_cast<uint64_t>(std::min(geometry.height, sourceBandRows)) * 5;
    return w * static_cast<uint64_t>(geometry.height);
}

uint64_t KSPSDBitmapLayer::channelCodingBytes() const
{
    if (numberOfChannels() > maximumChannels || numberOfChannels() <= 0) return 0;
    return static_cast<uint64_t>(numberOfChannels()) * channelStartBytes();
}

void KSPSDBitmapLayer::startChannelCoding(WorkQueue& queue, LXPSDCodingBudget& budget)
{
    if (codingStarted_) return;
    codingStarted_ = true;
    pixelsReleased_ = false;
    const int64_t channels = std::min(numberOfChannels(), maximumChannels);
    codingRowSource_ = rowSource();
    const PlaneFill fill = codingRowSource_ ? nullptr : planeFill();
    codingPrepare_ = codingRowSource_ || fill ? nullptr : lazyPrepare();
    if (codingPrepare_) setVisibleImageData(codingPrepare_(*this));
    codingFailed_ = false;
    // More channels than R, G, B, A pixels hold are refused when the layer is written.
    codingUsable_ = numberOfChannels() <= maximumChannels &&
                    (channels <= 0 || codingRowSource_ || fill || hasUsablePixels());
    if (codingUsable_ && channels > 0) {
        codingBudget_ = &budget;
        budgetHeld_ = channelCodingBytes();
        budget.take(budgetHeld_);
        try {
            if (fill) makePlanes(channels);
            else if (!codingRowSource_) splitIntoPlanes(queue, channels);
        } catch (const std::bad_alloc&) {
            lxLog("no memory for the channels of layer '%s'", name().c_str());
            codingFailed_ = true;
        }
    }
    // The channels read their planes from here on: the pixels can go.
    releasePixels();
    if (!codingUsable_ || codingFailed_ || channels <= 0) return;
    // The coded channels' room is taken here, on the writer's thread, and filled by the
    // workers without growing: the workers' own heaps never hold a channel.
    const Geometry geometry = visibleImageGeometry();
    const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(geometry.width, 0));
    const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(geometry.height, 0));
    const uint64_t room = useDeflate_ ? 64 + w * h + (w * h >> 11) + h * 8 : 2 + h * 2 + h * (w + w / 128 + 2);
    channelsCoding_ = static_cast<int>(channels);
    if (fill) filling_ = std::make_unique<FillProgress>();
    for (int64_t c = 0; c < channels; ++c) {
        auto coded = std::make_shared<MemoryData>();
        coded->reserve(room);
        codingTasks_.push_back(queue.enqueue([this, c, coded] { compressChannel(c, *coded); }));
    }
    // The channels code the rows the fill has filled while it fills the rest.
    if (fill) codingUsable_ = fillPlanes(fill, channels);
}

namespace {
// Copies channels first .. first + channels - 1 of a row of R, G, B, A pixels into one row
// per channel.
void splitRow(const uint8_t* pixels, size_t width, int64_t first, int64_t channels, uint8_t* const* to)
{
    size_t x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: each channel is shifted down, masked and packed to bytes.
    const __m128i low = _mm_set1_epi32(0xff);
    for (; x + 16 <= width; x += 16) {
        __m128i quads[4];
        for (int k = 0; k < 4; ++k)
            quads[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x + 16 * k));
        for (int64_t c = 0; c < channels; ++c) {
            const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * (first + c)));
            __m128i values[4];
            for (int k = 0; k < 4; ++k) values[k] = _mm_and_si128(_mm_srl_epi32(quads[k], shift), low);
            const __m128i bytes =
                _mm_packus_epi16(_mm_packs_epi32(values[0], values[1]), _mm_packs_epi32(values[2], values[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to[c] + x), bytes);
        }
    }
#endif
    for (; x < width; ++x)
        for (int64_t c = 0; c < channels; ++c) to[c][x] = pixels[4 * x + static_cast<size_t>(first + c)];
}
} // namespace

void KSPSDBitmapLayer::splitRows(const uint8_t* pixels, size_t strideBytes, size_t width, size_t rows,
                                 int64_t channels, uint8_t* const* to, int64_t firstChannel)
{
    firstChannel = std::clamp<int64_t>(firstChannel, 0, maximumChannels);
    channels = std::min(channels, maximumChannels - firstChannel);
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row[maximumChannels] = {};
        for (int64_t c = 0; c < channels; ++c) row[c] = to[c] + r * width;
        splitRow(pixels + r * strideBytes, width, firstChannel, channels, row);
    }
}

void KSPSDBitmapLayer::splitIntoPlanes(WorkQueue& queue, int64_t channels)
{
    const Samples first = pixelSamples(0);
    const size_t w = static_cast<size_t>(std::max<int64_t>(first.width, 0));
    const size_t h = static_cast<size_t>(first.height);
    for (int64_t c = 0; c < channels; ++c) planes_[static_cast<size_t>(c)] = std::make_unique<Plane>(w * h);
    // Bands of rows, spread over the caller and whichever workers are free.
    constexpr size_t bandRows = 32;
    queue.forEach((h + bandRows - 1) / bandRows, [&](size_t band) {
        const size_t begin = band * bandRows;
        const size_t end = std::min(h, begin + bandRows);
        uint8_t* to[maximumChannels] = {};
        for (int64_t c = 0; c < channels; ++c) to[c] = planes_[static_cast<size_t>(c)]->bytes() + begin * w;
        splitRows(first.bytes + begin * static_cast<size_t>(first.strideBytes), static_cast<size_t>(first.strideBytes),
                  w, end - begin, channels, to);
    });
}

void KSPSDBitmapLayer::makePlanes(int64_t channels)
{
    const Geometry geometry = visibleImageGeometry();
    const size_t w = static_cast<size_t>(std::max<int64_t>(geometry.width, 0));
    const size_t h = static_cast<size_t>(std::max<int64_t>(geometry.height, 0));
    for (int64_t c = 0; c < channels; ++c) planes_[static_cast<size_t>(c)] = std::make_unique<Plane>(w * h);
}

bool KSPSDBitmapLayer::fillPlanes(const PlaneFill& fill, int64_t channels)
{
    uint8_t* to[maximumChannels] = {};
    for (int64_t c = 0; c < channels; ++c) to[c] = planes_[static_cast<size_t>(c)]->bytes();
    bool filled = false;
    try {
        filled = fill(*this, to, channels);
    } catch (...) {
        lxLog("the planes of layer '%s' could not be filled", name().c_str());
    }
    // Every row is there now, or none will come: no coder waits any longer.
    const int64_t h = std::max<int64_t>(visibleImageGeometry().height, 0);
    FillProgress& progress = *filling_;
    std::lock_guard<std::mutex> lock(progress.mutex);
    if (filled) progress.rows.fill(h);
    else progress.failed = true;
    progress.changed.notify_all();
    return filled;
}

void KSPSDBitmapLayer::planeRowsFilled(int64_t firstChannel, int64_t channels, int64_t rows)
{
    if (!filling_) return;
    FillProgress& progress = *filling_;
    const int64_t first = std::clamp<int64_t>(firstChannel, 0, maximumChannels);
    const int64_t end = std::clamp<int64_t>(firstChannel + channels, first, maximumChannels);
    std::unique_lock<std::mutex> lock(progress.mutex);
    bool startedOver = false;
    for (int64_t c = first; c < end; ++c) {
        int64_t& filled = progress.rows[static_cast<size_t>(c)];
        if (rows == 0 && filled > 0) {
            filled = 0;
            ++progress.startedOver[static_cast<size_t>(c)];
            startedOver = true;
        } else {
            filled = std::max(filled, rows);
        }
    }
    progress.changed.notify_all();
    // The rows are written again only once no coder holds one of them.
    if (startedOver) progress.changed.wait(lock, [&] { return progress.reading == 0; });
}

namespace {
// Thrown to a coder whose rows will not come, or come again from the first.
struct FillFailed {};
struct FillStartedOver {};
} // namespace

const uint8_t* KSPSDBitmapLayer::filledRow(int64_t channel, int64_t r, FillReader& reader)
{
    FillProgress& progress = *filling_;
    const size_t c = static_cast<size_t>(channel);
    std::unique_lock<std::mutex> lock(progress.mutex);
    if (reader.reading) {
        reader.reading = false;
        --progress.reading;
        progress.changed.notify_all();
    }
    progress.changed.wait(lock, [&] {
        return progress.failed || progress.startedOver[c] != reader.startedOver || progress.rows[c] > r;
    });
    if (progress.failed) throw FillFailed{};
    if (progress.startedOver[c] != reader.startedOver) {
        reader.startedOver = progress.startedOver[c];
        throw FillStartedOver{};
    }
    reader.reading = true;
    ++progress.reading;
    const size_t w = static_cast<size_t>(std::max<int64_t>(visibleImageGeometry().width, 0));
    return planes_[c]->bytes() + static_cast<size_t>(r) * w;
}

void KSPSDBitmapLayer::stopReading(FillReader& reader)
{
    if (!filling_ || !reader.reading) return;
    FillProgress& progress = *filling_;
    std::lock_guard<std::mutex> lock(progress.mutex);
    reader.reading = false;
    --progress.reading;
    progress.changed.notify_all();
}

void KSPSDBitmapLayer::releasePixels()
{
    if (pixelsReleased_) return;
    pixelsReleased_ = true;
    if (const ReleaseCallback release = lazyRelease()) release(*this, visibleImageData());
    if (codingPrepare_) setVisibleImageData(nullptr);
    codingPrepare_ = nullptr;
#if defined(__GLIBC__)
    // Freed pixels can stay with the process (the allocator keeps them for later); give
    // them back so that memory follows what the budget counts.
    malloc_trim(0);
#endif
}

bool KSPSDBitmapLayer::writeLayerChannelsOn(MutableData& data)
{
    if (!codingStarted_) {
        // Written on its own: code the channels on threads of its own, within no budget.
        WorkQueue queue(static_cast<int>(std::max<int64_t>(1, std::min(numberOfChannels(), maximumChannels))));
        LXPSDCodingBudget budget;
        startChannelCoding(queue, budget);
        return writeLayerChannelsOn(data);
    }
    for (std::future<void>& task : codingTasks_) task.wait();
    bool written = false;
    if (numberOfChannels() > maximumChannels) {
        lxLog("layer '%s' asks for %lld channels; a bitmap layer has at most %lld", name().c_str(),
              static_cast<long long>(numberOfChannels()), static_cast<long long>(maximumChannels));
    } else if (codingUsable_) {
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
    releasePixels();
    for (auto& plane : planes_) plane.reset();
    for (auto& slot : channelSlots_) slot.reset();
#if defined(__GLIBC__)
    // The coded channels' room was taken from the allocator, which keeps freed memory
    // for later; give it back so that memory follows the channels in flight.
    malloc_trim(0);
#endif
    if (codingBudget_) codingBudget_->settle(budgetHeld_.exchange(0));
    codingBudget_ = nullptr;
    channelsCoding_ = 0;
    codingRowSource_ = nullptr;
    filling_.reset();
    codingStarted_ = false;
    codingUsable_ = false;
}

void KSPSDBitmapLayer::compressChannel(int64_t channel, MemoryData& coded)
{
    const size_t index = static_cast<size_t>(channel);
    // Only the plane is read here: the pixels may be gone already.
    const Geometry geometry = visibleImageGeometry();
    Samples samples;
    samples.step = 1;
    samples.width = std::max<int64_t>(geometry.width, 0);
    samples.strideBytes = samples.width;
    samples.height = std::max<int64_t>(geometry.height, 0);
    const uint64_t planeBytes = static_cast<uint64_t>(samples.width) * static_cast<uint64_t>(samples.height);
    // The budget counts the rows not yet consumed (or the bands read) plus the coded bytes so far.
    uint64_t charged = channelStartBytes();
    auto recharge = [&](uint64_t now) {
        budgetHeld_ += now;
        budgetHeld_ -= charged;
        codingBudget_->settle(charged, now);
        charged = now;
    };
    FillReader reader;   // while the planes are filled
    try {
        CodingProgress progress;
        // A band of the row source's rows, and the channel's bytes of it.
        std::vector<uint8_t> pixels, band;
        int64_t bandStart = 0, bandEnd = 0;
        bool unread = false;
        if (codingRowSource_) {
            const size_t w = static_cast<size_t>(samples.width);
            const int64_t bandRows = std::min(samples.height, sourceBandRows);
            pixels.resize(w * static_cast<size_t>(bandRows) * 4);
            band.resize(w * static_cast<size_t>(bandRows));
            const uint64_t bandBytes = channelStartBytes();
            samples.rowAt = [&, w, bandRows](int64_t r) -> const uint8_t* {
                if (r < bandStart || r >= bandEnd) {
                    bandStart = r;
                    bandEnd = std::min(samples.height, r + bandRows);
                    if (!unread && !codingRowSource_(bandStart, bandEnd - bandStart, pixels.data())) {
                        lxLog("the rows of layer '%s' could not be read", name().c_str());
                        unread = true;
                    }
                    const uint8_t* from = pixels.data();
                    for (int64_t y = 0; y < bandEnd - bandStart; ++y)
                        for (size_t x = 0; x < w; ++x)
                            band[static_cast<size_t>(y) * w + x] = from[(static_cast<size_t>(y) * w + x) * 4 +
                                                                         static_cast<size_t>(channel)];
                }
                return band.data() + static_cast<size_t>(r - bandStart) * w;
            };
            progress = [&, bandBytes](int64_t, uint64_t codedLength) { recharge(bandBytes + codedLength); };
        } else {
            Plane& plane = *planes_[index];
            samples.bytes = plane.bytes();
            // Rows still being filled are waited for.
            if (filling_) samples.rowAt = [&, channel](int64_t r) { return filledRow(channel, r, reader); };
            progress = [&, planeBytes](int64_t rows, uint64_t codedLength) {
                const uint64_t consumed = static_cast<uint64_t>(rows) * static_cast<uint64_t>(samples.width);
                plane.releaseBelow(static_cast<size_t>(consumed));
                recharge(planeBytes - consumed + codedLength);
            };
        }
        for (bool coding = true; coding;) {
            try {
                if (useDeflate_) {
                    if (!codeDeflate(coded, samples, progress)) codingFailed_ = true;
                } else {
                    codeRLE(coded, samples, progress);
                }
                coding = false;
            } catch (const FillStartedOver&) {
                // The fill writes the plane again from its first row: so is the channel coded.
                coded.setLength(0);
                planes_[index]->startOver();
                recharge(channelStartBytes());
            }
        }
        if (unread) codingFailed_ = true;
        // A plane being filled is the fill's until it returns.
        if (!filling_) planes_[index].reset();
        channelSlots_[index] = coded.takeBytes();
    } catch (const std::bad_alloc&) {
        lxLog("no memory to code a channel of layer '%s'", name().c_str());
        codingFailed_ = true;
        if (!filling_) planes_[index].reset();
    } catch (const FillFailed&) {
        codingFailed_ = true;
    } catch (...) {
        // Nothing may leave here before the count drops: the writer waits on it.
        lxLog("a channel of layer '%s' could not be coded", name().c_str());
        codingFailed_ = true;
        if (!filling_) planes_[index].reset();
    }
    stopReading(reader);
    --channelsCoding_;
    recharge(channelSlots_[index] ? channelSlots_[index]->size() : 0);

    float progress = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hackProgress_ += hackProgressStep_;
        progress = hackProgress_;
    }
    kit::NotificationCenter::defaultCenter().post("PSDExport", nullptr,
                                                  {{"progress", static_cast<double>(progress)}});
    if (progressReport_) progressReport_(progress);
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
    codeRLE(data, pixelSamples(channel));
}

namespace {
// Rows between two reports of the coding's progress.
constexpr int64_t progressRows = 64;
} // namespace

void KSPSDBitmapLayer::codeRLE(MutableData& data, const Samples& samples, const CodingProgress& progress)
{
    const int64_t w = samples.width;
    const int64_t h = samples.height;
    lxAppendValue(data, 1, 2);
    const uint64_t tablePosition = data.length();
    data.increaseLengthBy(static_cast<uint64_t>(h) * 2);
    MemoryData table;
    for (int64_t r = 0; r < h; ++r) {
        uint64_t rowLength = 0;
        if (w > 0 && (samples.bytes || samples.rowAt)) {
            const std::vector<uint8_t> row =
                samples.rowAt ? lxPackedBitsForRange(samples.rowAt(r), 0, static_cast<size_t>(w), 1)
                              : lxPackedBitsForRange(samples.bytes, static_cast<size_t>(r * samples.strideBytes),
                                                     static_cast<size_t>(w * samples.step),
                                                     static_cast<int>(samples.step));
            data.appendData(row);
            rowLength = row.size();
        }
        lxAppendValue(table, rowLength, 2);
        if (progress && (r + 1) % progressRows == 0) progress(r + 1, data.length());
    }
    if (table.length()) data.replaceBytesInRange(tablePosition, table.length(), table.bytes().data());
}

int KSPSDBitmapLayer::deflateStep(z_stream_s& stream, int flush) { return deflate(&stream, flush); }

bool KSPSDBitmapLayer::writeDeflateChannelDataOn(MutableData& data, int64_t channel)
{
    if (channel < 0 || channel >= maximumChannels || !hasUsablePixels()) return false;
    return codeDeflate(data, pixelSamples(channel));
}

bool KSPSDBitmapLayer::codeDeflate(MutableData& data, const Samples& samples, const CodingProgress& progress)
{
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) {
        codeRLE(data, samples);
        return true;
    }
    // zlib's state is freed however the coding ends.
    struct StreamEnd {
        z_stream& stream;
        ~StreamEnd() { deflateEnd(&stream); }
    } streamEnd{stream};
    const size_t w = static_cast<size_t>(std::max<int64_t>(samples.width, 0));
    const int64_t h = samples.height;

    const uint64_t start = data.length();
    lxAppendValue(data, 2, 2);

    // Rows of a plane go to zlib as they are; rows of pixels are gathered first.
    std::vector<uint8_t> row(samples.step == 1 || samples.rowAt ? 0 : w);
    // The stream goes out a piece at a time: no copy of the whole channel is held here.
    std::vector<uint8_t> out(64 * 1024);
    for (int64_t r = 0; r < h || (h == 0 && r == 0); ++r) {
        const uint8_t* input = row.data();
        if (h > 0 && samples.rowAt) {
            input = samples.rowAt(r);
        } else if (h > 0 && samples.bytes) {
            const uint8_t* from = samples.bytes + r * samples.strideBytes;
            if (samples.step == 1) input = from;
            else for (size_t i = 0; i < w; ++i) row[i] = from[samples.step * static_cast<int64_t>(i)];
        }
        const bool last = r + 1 >= h;
        stream.next_in = const_cast<uint8_t*>(input);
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
                data.setLength(start);   // nothing of the failed channel stays
                return false;
            }
            data.appendBytes(out.data(), out.size() - stream.avail_out);
            if (last ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0)) break;
        }
        if (last) break;
        // zlib keeps what it still needs of a row in its own window.
        if (progress && (r + 1) % progressRows == 0) progress(r + 1, data.length());
    }
    lxLog("deflate %ld to %ld", static_cast<long>(stream.total_in), static_cast<long>(stream.total_out));
    return true;
}
