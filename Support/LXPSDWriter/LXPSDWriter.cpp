/*
 * Assembles a layered RGB document from a bottom-to-top list of layers and group markers and
 * appends it section by section: header, an empty colour-mode section, image resources, the layer
 * records with their coded channels, and the packed composite. Adding a layer blends it into a
 * kept flattened composite, and changing the document size rebuilds that composite. preprocess
 * then fixes layer pixels and closes any open groups before the bytes are written. writeError_
 * keeps the first failure of a write, and a work queue lives only for that write. Channels code
 * ahead on the queue within a byte budget while a separate thread appends coded layers in order.
 */
#include "LXPSDWriter.h"

#include "AppPaths.h"
#include "LXAppendValue.h"
#include "LXPSDCodingBudget.h"
#include "LXPSDLog.h"
#include "WorkQueue.h"
#include "LXPackedBits.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

const char* const LXPSDWriterErrorDomain = "com.lumetta.LXPSDWriter";

// A code with no case here gets an empty message.
LXPSDError lxPSDError(LXPSDWriterErrorCode code)
{
    const char* message = "";
    switch (code) {
    case LXPSDErrorZeroDocumentSize: message = "You must specify a non-zero documentSize before adding a layer"; break;
    case LXPSDErrorNoVisibleLayers: message = "No visible layers in the document"; break;
    case LXPSDErrorNoOpenedGroup: message = "There is no opened layer to close"; break;
    case LXPSDErrorNoComposite: message = "The document has no composite image"; break;
    case LXPSDErrorDocumentSize: message = "The document must be 1 to 30000 pixels wide and high"; break;
    case LXPSDErrorFileWrite: message = "Could not write the document file"; break;
    case LXPSDErrorMissingLayerData: message = "A layer has no pixel data"; break;
    }
    return LXPSDError{LXPSDWriterErrorDomain, code, message};
}

namespace {

// A null error pointer means the caller does not want the error; the failure still shows in the
// return value.
void report(LXPSDError* error, const LXPSDError& value)
{
    if (error) *error = value;
}

// Used to leave group markers out of the blended composite.
bool isGroupMarker(const LXPSDLayer& layer)
{
    return dynamic_cast<const LXPSDGroupLayer*>(&layer) != nullptr;
}

// Bytes a composite of width x height needs with rows pitchBytes apart, or 0 when
// the pitch cannot hold a row.
uint64_t compositeBytesNeeded(int64_t width, int64_t height, int64_t pitchBytes)
{
    // With width 3, height 2 and pitch 16 this gives 16 * 1 + 3 * 4 = 28 bytes, because the last
    // row needs no padding. A pitch below 12 gives 0.
    if (width <= 0 || height <= 0 || pitchBytes < width * 4) return 0;
    return static_cast<uint64_t>(pitchBytes) * static_cast<uint64_t>(height - 1) + static_cast<uint64_t>(width) * 4;
}

} // namespace

// ---- Construction -----------------------------------------------------------------

LXPSDWriter::LXPSDWriter()
    : LXPSDWriter(LXSize{}, 72.0f, 1, true, {})
{
}

LXPSDWriter::LXPSDWriter(LXSize documentSize)
    : LXPSDWriter(documentSize, 72.0f, 1, true, {})
{
}

LXPSDWriter::LXPSDWriter(LXSize documentSize, float resolution, int32_t resolutionUnit)
    : LXPSDWriter(documentSize, resolution, resolutionUnit, true, {})
{
}

LXPSDWriter::LXPSDWriter(LXSize documentSize, bool hasTransparentLayers, LXPSDLayerList layers)
    : LXPSDWriter(documentSize, 72.0f, 1, hasTransparentLayers, std::move(layers))
{
}

LXPSDWriter::LXPSDWriter(LXSize documentSize, float resolution, int32_t resolutionUnit,
                         bool hasTransparentLayers, LXPSDLayerList layers)
{
    // The public full constructor keeps a flattened composite; the WithoutFlattenedContext one
    // below does not.
    initialise(documentSize, resolution, resolutionUnit, hasTransparentLayers, std::move(layers), true);
}

LXPSDWriter::LXPSDWriter(WithoutFlattenedContext, LXSize documentSize, float resolution, int32_t resolutionUnit,
                         bool hasTransparentLayers, LXPSDLayerList layers)
{
    initialise(documentSize, resolution, resolutionUnit, hasTransparentLayers, std::move(layers), false);
}

LXPSDWriter::~LXPSDWriter() = default;

void LXPSDWriter::initialise(LXSize documentSize, float resolution, int32_t resolutionUnit,
                             bool hasTransparentLayers, LXPSDLayerList layers, bool keepsFlattenedContext)
{
    keepsFlattenedContext_ = keepsFlattenedContext;
    flattenedContext_.clear();
    flattenedData_.reset();
    hasTransparentLayers_ = hasTransparentLayers;
    // Runs while layers_ is still empty, so a rebuilt composite holds only its background here.
    // When the size equals the current one (for example LXSize{} on a new writer), nothing is
    // rebuilt.
    setDocumentSize(documentSize);
    colorProfile_ = 0;
    // With unit 2 the value is scaled by 2.54 before it is stored, so 100 becomes 254.
    if (resolutionUnit == 2) resolution *= 2.54f;
    documentResolution_.hResolution = resolution;
    documentResolution_.vResolution = resolution;
    documentResolutionUnit_ = resolutionUnit;
    layers_ = std::move(layers);
}

void LXPSDWriter::setDocumentSize(LXSize size)
{
    // An unchanged size keeps the composite. Otherwise every layer gets the new size and the
    // composite is rebuilt from all layers.
    if (size.width == documentSize_.width && size.height == documentSize_.height) return;
    documentSize_ = size;
    for (const auto& layer : layers_) layer->setDocumentSize(size);
    resetFlattenedContext();
}

LXPSDLayerList LXPSDWriter::visibleLayers() const
{
    LXPSDLayerList visible;
    // Only layers whose size is valid are written; their order is kept.
    for (const auto& layer : layers_)
        if (layer->hasValidSize()) visible.push_back(layer);
    return visible;
}

DataRef LXPSDWriter::flattenedData()
{
    // Virtual, so a subclass may supply its composite in another way. Here it is whatever was
    // stored or made by preprocess.
    return flattenedData_;
}

// ---- Layers and groups ------------------------------------------------------------

std::shared_ptr<LXPSDLayer> LXPSDWriter::addLayerWithCGImage(std::shared_ptr<const LXPSDImage> image,
                                                             const std::string& name, float opacity,
                                                             LXPoint offset, bool shouldClip)
{
    // Pixels that do not cover the stated size would write a broken document: refused.
    if (!image || image->width <= 0 || image->height <= 0 || image->width > LXPSDMaximumDimension ||
        image->height > LXPSDMaximumDimension ||
        image->rgba.size() < static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) * 4) {
        // Nothing is added to layers_ or the composite. A 2 x 2 image needs at least 16 bytes.
        lxLog("layer '%s' refused: its pixels do not match its size", name.c_str());
        return nullptr;
    }
    auto layer = std::make_shared<LXPSDLayer>();
    layer->setDocumentSize(documentSize_);
    layer->setImage(std::move(image));
    layer->setOpacity(opacity);
    layer->setName(name);
    layer->setOffset(offset);
    // The channel count is copied at add time, so changing hasTransparentLayers later does not
    // change layers already added.
    layer->setNumberOfChannels(numberOfChannels());
    layer->setShouldClip(shouldClip);
    layers_.push_back(layer);
    // Blends the new layer into the composite at once; the error is not reported because the size
    // check happened when the composite was made.
    addLayerToFlattenedContext(*layer, nullptr);
    return layer;
}

std::shared_ptr<LXPSDGroupOpeningLayer> LXPSDWriter::openGroupLayerWithName(const std::string& name, float opacity,
                                                                            bool isOpened)
{
    // Group openings are never blended; they only mark the list.
    auto layer = std::make_shared<LXPSDGroupOpeningLayer>(name, opacity, isOpened);
    layer->setDocumentSize(documentSize_);
    layers_.push_back(layer);
    return layer;
}

std::shared_ptr<LXPSDGroupClosingLayer> LXPSDWriter::closeCurrentGroupLayerWithError(LXPSDError* error)
{
    int closings = 0;
    // Walks back from the top; each closing found must be matched by an opening further down. For
    // [open A, open B, close B]: close B makes closings 1, open B brings it back to 0, and open A
    // is the one closed.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (dynamic_cast<LXPSDGroupClosingLayer*>(it->get())) {
            ++closings;
        } else if (auto opening = std::dynamic_pointer_cast<LXPSDGroupOpeningLayer>(*it)) {
            if (closings == 0) {
                auto closing = std::make_shared<LXPSDGroupClosingLayer>();
                closing->setDocumentSize(documentSize_);
                closing->setGroupOpeningLayer(opening);
                layers_.push_back(closing);
                return closing;
            }
            --closings;
        }
    }
    // Every opening already has its closing, or there is none.
    report(error, lxPSDError(LXPSDErrorNoOpenedGroup));
    return nullptr;
}

// ---- Writing ----------------------------------------------------------------------

std::vector<uint8_t> LXPSDWriter::createPSDDataWithError(LXPSDError* error)
{
    // Only this entry refuses an empty list with error 2 before writing; writePSDOn does not check
    // it.
    if (visibleLayers().empty()) {
        report(error, lxPSDError(LXPSDErrorNoVisibleLayers));
        return {};
    }
    MemoryData data;
    // On any failure the partly written bytes are dropped and an empty vector is returned.
    if (!writePSDOn(data, error)) return {};
    return data.takeBytes();
}

void LXPSDWriter::failWrite(LXPSDWriterErrorCode code)
{
    // Only the first error of a write is kept; later ones are ignored.
    if (!writeError_) writeError_ = lxPSDError(code);
}

std::optional<LXPSDError> LXPSDWriter::validateDocument()
{
    const double width = documentSize_.width;
    const double height = documentSize_.height;
    // The negated form also refuses NaN sizes.
    if (!(width >= 1 && height >= 1 && width <= LXPSDMaximumDimension && height <= LXPSDMaximumDimension))
        return lxPSDError(LXPSDErrorDocumentSize);
    // Only the kept context or stored data counts here; a row source set by setCompositeRows is
    // not checked.
    if (flattenedContext_.empty() && !flattenedData_) return lxPSDError(LXPSDErrorNoComposite);
    return std::nullopt;
}

bool LXPSDWriter::writePSDOn(MutableData& data, LXPSDError* error)
{
    // Each write starts without an earlier write's error.
    writeError_.reset();
    if (auto refused = validateDocument()) {
        report(error, *refused);
        return false;
    }
    // Must run before any section is written: it changes layer pixels in place and may append
    // group closings, which changes the visible list.
    preprocess();
    // The queue is made per write and released once both coded sections are done, which joins its
    // workers.
    queue_ = std::make_unique<WorkQueue>();
    writeFileHeaderSectionOn(data);
    writeColorModeDataSectionOn(data);
    writeImageResourceSectionOn(data);
    updateProgress(data.length());
    writeLayerAndMaskInformationSectionOn(data);
    // After a layer section failure, no composite is written.
    if (!writeError_) {
        writeImageDataSectionOn(data);
        updateProgress(data.length());
    }
    queue_.reset();
    // Checked once at the end, so a failed append in any section becomes error 6 unless an earlier
    // error is already kept.
    if (data.failed()) failWrite(LXPSDErrorFileWrite);
    if (writeError_) {
        report(error, *writeError_);
        return false;
    }
    return true;
}

void LXPSDWriter::preprocess()
{
    lxLog("preprocess");
    // The composite bytes written later are taken from the kept context as it stands now.
    if (!flattenedContext_.empty()) flattenedData_ = DataBuffer::owning(flattenedContext_);

    for (const auto& layer : layers_) {
        // Layers that need neither fix are left untouched.
        if (!layer->shouldUnpremultiplyLayerData() && !layer->shouldFlipLayerData()) continue;
        const DataRef pixels = layer->visibleImageData();
        if (!pixels || pixels->empty()) continue;
        const LXPSDLayer::Geometry geometry = layer->visibleImageGeometry();
        uint8_t* bytes = pixels->bytes();
        const size_t length = pixels->length();

        if (layer->shouldUnpremultiplyLayerData()) {
            // Divides each colour by its alpha. A value of 64 with alpha 128 gives 64 / 0.502 =
            // 127.5, stored as 127. Zero alpha gives 255. The clamp keeps colours larger than
            // their alpha at 255.
            for (size_t i = 0; i + 3 < length; i += 4) {
                const double a = bytes[i + 3] / 255.0;
                for (int c = 0; c < 3; ++c) {
                    const double value = a > 0 ? bytes[i + c] / a : 255.0;
                    bytes[i + c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
                }
            }
        }
        // Swaps row y with row height - 1 - y, using the stride to find rows and copying only
        // width * 4 bytes of each. With height 5, rows 0 and 4 and rows 1 and 3 are swapped and
        // row 2 stays. A pair whose lower row runs past the buffer is skipped.
        if (layer->shouldFlipLayerData() && geometry.width > 0) {
            const size_t rowBytes = static_cast<size_t>(geometry.width) * 4;
            const size_t stride = static_cast<size_t>(geometry.strideBytes);
            for (int64_t y = 0; y < geometry.height / 2; ++y) {
                const size_t top = static_cast<size_t>(y) * stride;
                const size_t bottom = static_cast<size_t>(geometry.height - 1 - y) * stride;
                if (bottom + rowBytes > length) continue;
                std::swap_ranges(bytes + top, bytes + top + rowBytes, bytes + bottom);
            }
        }
    }

    // Counts openings minus closings over the whole list; each unmatched opening gets a closing
    // appended at the end so the markers balance.
    int openGroups = 0;
    for (const auto& layer : layers_) {
        if (dynamic_cast<LXPSDGroupOpeningLayer*>(layer.get())) ++openGroups;
        else if (dynamic_cast<LXPSDGroupClosingLayer*>(layer.get())) --openGroups;
    }
    for (; openGroups > 0; --openGroups) closeCurrentGroupLayer();
}

void LXPSDWriter::writeFileHeaderSectionOn(MutableData& data)
{
    // Signature, version 1, six zero bytes, the channel count, height before width, then depth 8
    // and colour mode 3. The double size is truncated, so 100.7 is written as 100.
    lxAppendUTF8String(data, "8BPS", 4);
    lxAppendValue(data, 1, 2);
    lxAppendValue(data, 0, 6);
    lxAppendValue(data, static_cast<uint64_t>(numberOfChannels()), 2);
    lxAppendValue(data, static_cast<uint64_t>(documentSize_.height), 4);
    lxAppendValue(data, static_cast<uint64_t>(documentSize_.width), 4);
    lxAppendValue(data, 8, 2);
    lxAppendValue(data, 3, 2);
}

void LXPSDWriter::writeColorModeDataSectionOn(MutableData& data)
{
    // A zero length: this section has no data.
    lxAppendValue(data, 0, 4);
}

std::vector<uint8_t> LXPSDWriter::colorProfileData() const
{
    const char* name = nullptr;
    switch (colorProfile_) {
    case 1: name = "GenericRGB"; break;
    case 2: name = "sRGB"; break;
    case 3: name = "AdobeRGB1998"; break;
    // Unknown numbers and 0 give no profile, and then the resource is left out.
    default: return {};
    }
    // A bundle resource, read from the bundle wherever the program started.
    std::ifstream file(apppaths::inBundle(std::string("assets/profiles/") + name + ".icc"), std::ios::binary);
    // A profile that cannot be opened is left out silently; the write goes on.
    if (!file) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void LXPSDWriter::writeImageResourceSectionOn(MutableData& data)
{
    // The section length is not known yet: a zero is written here and replaced once every resource
    // is appended.
    const uint64_t lengthPosition = data.length();
    lxAppendValue(data, 0, 4);

    // 16.16 fixed point, rounded: 72 becomes 72 * 65536 = 4718592.
    auto fixed = [](float value) { return static_cast<uint64_t>(static_cast<uint32_t>(value * 65536.0 + 0.5)); };
    lxAppendUTF8String(data, "8BIM", 4);
    // A 16-byte block: horizontal resolution, unit and 1, then the same for vertical.
    lxAppendValue(data, 1005, 2);
    lxAppendValue(data, 0, 2);
    lxAppendValue(data, 16, 4);
    lxAppendValue(data, fixed(documentResolution_.hResolution), 4);
    lxAppendValue(data, static_cast<uint64_t>(documentResolutionUnit_), 2);
    lxAppendValue(data, 1, 2);
    lxAppendValue(data, fixed(documentResolution_.vResolution), 4);
    lxAppendValue(data, static_cast<uint64_t>(documentResolutionUnit_), 2);
    lxAppendValue(data, 1, 2);

    lxAppendUTF8String(data, "8BIM", 4);
    lxAppendValue(data, 1024, 2);
    lxAppendValue(data, 0, 2);
    lxAppendValue(data, 2, 4);
    lxAppendValue(data, 0, 2);

    // A resource's data is padded to an even length.
    auto appendResource = [&data](uint64_t id, const std::vector<uint8_t>& bytes) {
        // Empty data adds no resource at all. The size field holds the unpadded size, so 5 bytes
        // are stated as 5 and written as 6.
        if (bytes.empty()) return;
        lxAppendUTF8String(data, "8BIM", 4);
        lxAppendValue(data, id, 2);
        lxAppendValue(data, 0, 2);
        lxAppendValue(data, bytes.size(), 4);
        data.appendData(bytes);
        if (bytes.size() % 2) lxAppendValue(data, 0, 1);
    };
    appendResource(1039, colorProfileData());
    appendResource(1028, iptc_);
    appendResource(1058, exif_);
    appendResource(1060, xmp_);
    // The stored length leaves out the 4 length bytes themselves.
    lxReplaceValue(data, lengthPosition, data.length() - lengthPosition - 4, 4);
}

void LXPSDWriter::writeLayerAndMaskInformationSectionOn(MutableData& data)
{
    const uint64_t sectionPosition = data.length();
    // Two placeholders, the section length and the layer-information length, filled in at the end
    // once the layers are appended.
    lxAppendValue(data, 0, 4);
    lxAppendValue(data, 0, 4);

    const uint64_t countPosition = data.length();
    const LXPSDLayerList visible = visibleLayers();
    // A negative count says the composite's fourth channel is its transparency.
    const int64_t count = hasTransparentLayers_ ? -static_cast<int64_t>(visible.size())
                                                : static_cast<int64_t>(visible.size());
    // Three transparent layers give -3, written in 2 bytes.
    lxAppendValue(data, static_cast<uint64_t>(count), 2);

    // Every layer record comes first; the channel data follows in the same order.
    for (const auto& layer : visible) layer->writeLayerInformationOn(data);
    // Layers code their channels ahead of the one being written, on the shared queue, so
    // that the channels of several layers compress at once; the output stays in document
    // order. A layer is started (prepared, split into planes, queued) while what it will
    // hold fits the budget with what the started layers hold; the layer to write next is
    // always started once every layer before it is written. Coded layers are appended in
    // order on a thread of their own, so that a slow disk does not hold back the start of
    // the next layers (a coded layer's bytes stay in the budget until appended). The writer
    // starts layers as room allows and waits when there is none.
    const double layerBytes = static_cast<double>(documentSize_.width) * documentSize_.height * 4;
    // At least 1, because a limit of 0 would mean no limit at all.
    LXPSDCodingBudget budget(std::max<uint64_t>(1, static_cast<uint64_t>(layerBytes * codingBudgetInLayers)));
    std::mutex appendMutex;
    std::condition_variable appendWake;
    // coded, appended and the three flags are shared with the appender thread and read or written
    // only under appendMutex until it is joined.
    size_t coded = 0;      // layers [0, coded) are coded and may be appended
    size_t appended = 0;   // layers [0, appended) were appended
    bool appendFailed = false, layerMissing = false, stopAppending = false;
    std::thread appender([&] {
        for (size_t i = 0; i < visible.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(appendMutex);
                // Waits for layer i to be coded, or for the writer to stop.
                appendWake.wait(lock, [&] { return coded > i || stopAppending; });
                // Stopped before layer i was coded: nothing more is appended.
                if (coded <= i) return;
            }
            bool written = false;
            try {
                // A thrown exception counts the same as a layer that returned false: a missing
                // layer.
                written = visible[i]->writeLayerChannelsOn(data);
            } catch (...) {
                lxLog("layer %zu could not be written", i);
            }
            if (written) updateProgress(data.length());
            const bool failed = !written || data.failed();
            {
                std::lock_guard<std::mutex> lock(appendMutex);
                appended = i + 1;
                appendFailed = failed;
                layerMissing = !written;
            }
            // settle(0) leaves what is held unchanged but counts a change, so a writer blocked in
            // waitPast wakes and sees the new appended count.
            budget.settle(0);   // wakes the writer, which may start a layer now
            // After the first failure, no later layer is appended.
            if (failed) return;
        }
    });
    auto appendState = [&](size_t& done, bool& failed) {
        std::lock_guard<std::mutex> lock(appendMutex);
        done = appended;
        failed = appendFailed;
    };
    // Once every layer is started, the composite is made ready while the last layers code.
    size_t started = 0, askedAhead = 0;
    bool compositeAsked = false, failed = false;
    for (size_t i = 0; i < visible.size() && !failed; ++i) {
        for (;;) {
            // Read before the state is checked, so a change made after the check still ends
            // waitPast below.
            const uint64_t seen = budget.changes();
            size_t done = 0;
            appendState(done, failed);
            // Layer i is ready once it has been started and its coding is done; a failed append
            // ends the loop at once.
            if (failed || (started > i && visible[i]->channelCodingDone())) break;
            // Starts the next layer when it is the next to write and every earlier layer is
            // appended, whatever the budget; this keeps the write moving. It also starts when its
            // bytes fit beside what the started layers hold. fits also passes when nothing is
            // held, so a layer larger than the whole budget still starts on its own.
            if ((started == i && done == i) ||
                (started < visible.size() && budget.fits(visible[started]->channelCodingBytes())))
                visible[started++]->startChannelCoding(*queue_, budget);
            else if (started == visible.size() && !compositeAsked) {
                compositeAsked = true;
                prepareCompositeAhead();
            } else if (started < visible.size() && askedAhead <= started) {
                // The layer to start next may do what holds nothing while the writer waits.
                askedAhead = started + 1;
                visible[started]->prepareAhead();
            } else
                budget.waitPast(seen);
        }
        if (failed) break;
        {
            std::lock_guard<std::mutex> lock(appendMutex);
            // Publishes layer i to the appender.
            coded = i + 1;
        }
        appendWake.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(appendMutex);
        // Releases an appender waiting for a layer that will never be coded after a failure; in a
        // complete run it has already finished.
        stopAppending = true;
    }
    appendWake.notify_one();
    // After the join, appended, appendFailed and layerMissing are read without the lock.
    appender.join();
    if (appendFailed || appended < visible.size()) {
        // A failed append alone gets no error here; writePSDOn reports it as error 6 through
        // data.failed(). The section lengths stay zero.
        if (layerMissing) failWrite(LXPSDErrorMissingLayerData);
        // Layers that were started but never appended have their coding abandoned.
        for (size_t j = appended; j < started; ++j) visible[j]->abandonChannelCoding();
        return;
    }

    // Measured from the layer count on and padded to even. 1001 bytes become 1002, and the two
    // length fields get 1006 and 1002; the first also covers the 4-byte second field.
    uint64_t length = data.length() - countPosition;
    if (length % 2) {
        lxAppendValue(data, 0, 1);
        ++length;
    }
    lxReplaceValue(data, sectionPosition, length + 4, 4);
    lxReplaceValue(data, sectionPosition + 4, length, 4);
}

void LXPSDWriter::writeImageDataSectionOn(MutableData& data)
{
    writeCompositeOn(data);
}

void LXPSDWriter::writeCompositeOn(MutableData& data)
{
    const int64_t width = static_cast<int64_t>(documentSize_.width);
    const int64_t height = static_cast<int64_t>(documentSize_.height);
    const int channels = numberOfChannels();
    // A pitch of 0 means packed rows, width * 4 bytes apart.
    const int64_t pitch = flattenedDataPitchBytes_ ? flattenedDataPitchBytes_ : width * 4;
    const DataRef composite = flattenedData_;
    const CompositeRows source = compositeRows_;
    const uint64_t needed = compositeBytesNeeded(width, height, pitch);
    // A row source is trusted to supply every row; stored data must hold every row's bytes.
    bool usable = needed > 0 && (source || (composite && composite->length() >= needed));
    // The section is still laid out, with an empty row table, so the error comes from writeError_
    // and not from a short file.
    if (!usable) failWrite(LXPSDErrorNoComposite);

    // Compression 1, which the row-length table and packed rows below follow.
    lxAppendValue(data, 1, 2);
    const uint64_t tablePosition = data.length();
    const size_t rowsDown = static_cast<size_t>(std::max<int64_t>(height, 0));
    const size_t rows = rowsDown * static_cast<size_t>(channels);
    // Space for each row's 2-byte coded length, channel by channel: 100 rows and 4 channels
    // reserve 800 bytes. They are filled in at the end.
    data.increaseLengthBy(rows * 2);
    // The composite is read once, a batch of rows at a time from the top (a row source gives
    // each batch's pixels as it comes, so the composite is never whole), and each batch is
    // coded for every channel at once on the queue. The first channel's rows are appended as
    // they are coded; the others' are put aside in the data (a file keeps them on its disk)
    // and appended after it, channel by channel, in the order the format keeps them. Only one
    // batch of pixels and of coded rows is held.
    const int64_t batch = 512;
    // A height of 300 gives one batch of 300 rows; a height of 2000 gives batches of 512.
    const size_t batchRows = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(height, 0), batch));
    // The largest a coded row can get: a width of 1000 gives 1000 + 8 = 1008 bytes. At the 30000
    // maximum this is 30235, which fits the 16-bit table entries.
    const uint64_t longestRow = static_cast<uint64_t>(width) + static_cast<uint64_t>(width + 127) / 128;
    data.beginAside(longestRow * rows);
    struct Piece {
        uint64_t at, count;
    };
    std::vector<std::vector<Piece>> aside(static_cast<size_t>(channels));
    std::vector<uint16_t> rowLengths(rows, 0);   // channel by channel, top to bottom
    std::vector<std::vector<uint8_t>> coded(batchRows * static_cast<size_t>(channels));
    std::vector<uint8_t> band, joined;
    for (int64_t first = 0; first < height && usable; first += batch) {
        const int64_t count = std::min(batch, height - first);
        const uint8_t* pixels = nullptr;
        int64_t rowPitch = pitch;
        if (source) {
            // Source rows arrive packed, so the pitch becomes width * 4 for this batch.
            band.resize(static_cast<size_t>(count * width * 4));
            rowPitch = width * 4;
            if (source(first, count, band.data())) {
                pixels = band.data();
            } else {
                failWrite(LXPSDErrorNoComposite);
                usable = false;
                break;
            }
        } else {
            // Stored data is used in place, starting at the batch's first row.
            pixels = composite->bytes() + first * pitch;
        }
        const size_t n = static_cast<size_t>(count);
        queue_->forEach(n * static_cast<size_t>(channels), [&](size_t k) {
            // Results are stored channel by channel: with n = 512, k = 1030 is channel 2, row 6.
            // Each row is coded from its channel's byte, one of every 4 bytes. With three
            // channels, the A bytes are never read.
            const size_t c = k / n, i = k % n;
            coded[k] = lxPackedBitsForRange(pixels, c + i * static_cast<size_t>(rowPitch), static_cast<size_t>(width) * 4, 4);
        });
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
            joined.clear();
            for (size_t i = 0; i < n; ++i) {
                const std::vector<uint8_t>& row = coded[c * n + i];
                // Indexed by channel, then row from the top, across all batches.
                rowLengths[c * rowsDown + static_cast<size_t>(first) + i] = static_cast<uint16_t>(row.size());
                // The first channel goes straight to the data; the others are joined per batch and
                // put aside, with their positions kept in order.
                if (c == 0) data.appendData(row);
                else joined.insert(joined.end(), row.begin(), row.end());
            }
            if (c > 0) aside[c].push_back({data.putAside(joined.data(), joined.size()), joined.size()});
        }
    }
    // Frees the batch buffers before the put-aside rows are copied back.
    band.clear();
    band.shrink_to_fit();
    coded.clear();
    if (usable)
        for (size_t c = 1; c < static_cast<size_t>(channels); ++c)
            for (const Piece& piece : aside[c]) data.appendAside(piece.at, piece.count);
    // The put-aside store is released on failure too.
    data.clearAside();
    MemoryData table;
    table.reserve(rows * 2);
    for (const uint16_t length : rowLengths) lxAppendValue(table, length, 2);
    // Replaces the zeros reserved earlier; after a failure the rows never coded keep 0.
    if (table.length()) data.replaceBytesInRange(tablePosition, table.length(), table.bytes().data());
}

void LXPSDWriter::updateProgress(uint64_t length)
{
    // Only logs the length; subclasses may override it to report progress.
    lxLog("updateProgress %ld", static_cast<long>(length));
}

// ---- The flattened composite --------------------------------------------------------

void LXPSDWriter::resetFlattenedContext()
{
    flattenedContext_.clear();
    flattenedContext_.shrink_to_fit();
    // A writer made WithoutFlattenedContext, or one with a size out of range, keeps no composite,
    // so validateDocument relies on stored data instead.
    if (!keepsFlattenedContext_) return;
    const double width = documentSize_.width;
    const double height = documentSize_.height;
    if (!(width >= 1 && height >= 1 && width <= LXPSDMaximumDimension && height <= LXPSDMaximumDimension)) return;

    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // White, transparent (premultiplied: all zero) or opaque.
    flattenedContext_.assign(w * h * 4, hasTransparentLayers_ ? 0 : 255);
    if (visibleLayers().empty()) return;
    // Every layer is blended again in list order, each first given the new size.
    for (const auto& layer : layers_) {
        layer->setDocumentSize(documentSize_);
        addLayerToFlattenedContext(*layer, nullptr);
    }
}

bool LXPSDWriter::addLayerToFlattenedContext(LXPSDLayer& layer, LXPSDError* error)
{
    const int64_t width = static_cast<int64_t>(documentSize_.width);
    const int64_t height = static_cast<int64_t>(documentSize_.height);
    // Refused with error 1 while the document has no size.
    if (width <= 0 || height <= 0) {
        report(error, lxPSDError(LXPSDErrorZeroDocumentSize));
        return false;
    }
    // Nothing to blend into, or a group marker: treated as success.
    if (flattenedContext_.empty() || isGroupMarker(layer)) return true;
    const std::shared_ptr<LXPSDImage> image = layer.croppedImage();
    if (!image) return true;

    const LXRect region = layer.imageInDocumentRegion();
    const int64_t x0 = static_cast<int64_t>(region.x);
    const int64_t y0 = static_cast<int64_t>(region.y);
    const double opacity = std::clamp(static_cast<double>(layer.opacity()), 0.0, 1.0);
    // Rows and columns past the right and bottom edges of the document are skipped.
    for (int64_t y = 0; y < image->height && y0 + y < height; ++y) {
        for (int64_t x = 0; x < image->width && x0 + x < width; ++x) {
            const uint8_t* source = image->rgba.data() + (y * image->width + x) * 4;
            uint8_t* target = flattenedContext_.data() + ((y0 + y) * width + x0 + x) * 4;
            // Straight source-over with the layer opacity: source 200 at alpha 128 and opacity 0.5
            // gives alpha 0.251, so over a target of 100 the result is 200 * 0.251 + 100 * 0.749,
            // about 125.
            const double alpha = source[3] / 255.0 * opacity;
            for (int c = 0; c < 3; ++c) {
                const double value = source[c] * alpha + target[c] * (1.0 - alpha);
                target[c] = static_cast<uint8_t>(std::lround(value));
            }
            // The target alpha is blended the same way: 255 * alpha plus what remains of the old
            // alpha.
            target[3] = static_cast<uint8_t>(std::lround(255.0 * alpha + target[3] * (1.0 - alpha)));
        }
    }
    return true;
}
