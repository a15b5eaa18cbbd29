/*
 * Writes the layered document through the base writer into a KSMappedMutableData file named path +
 * ".partial", which is renamed over path only on success. The composite image comes from the
 * preview layer: prepareComposite loads it and releaseComposite hands it back, and
 * compositePrepared_ makes each of them act once per pairing. The base writer may trigger the load
 * early through prepareCompositeAhead, or in the image data section. The flattened-context hooks
 * only log, and the preview layer pointer is guarded by a mutex.
 */
#include "KSPSDWriter.h"

#include "KSMappedMutableData.h"
#include "LXPSDLog.h"

// The base writer is built in its without-flattened-context form, and the layer list is moved into
// it.
KSPSDWriter::KSPSDWriter(LXSize documentSize, float resolution, int32_t resolutionUnit,
                         bool hasTransparentLayers, LXPSDLayerList layers)
    : LXPSDWriter(WithoutFlattenedContext{}, documentSize, resolution, resolutionUnit, hasTransparentLayers,
                  std::move(layers))
{
}

std::shared_ptr<KSPSDBitmapLayer> KSPSDWriter::previewLayer() const
{
    // Returns a shared copy, so the layer stays alive for the caller even if another thread
    // replaces it.
    std::lock_guard<std::mutex> lock(previewMutex_);
    return previewLayer_;
}

void KSPSDWriter::setPreviewLayer(std::shared_ptr<KSPSDBitmapLayer> layer)
{
    std::lock_guard<std::mutex> lock(previewMutex_);
    previewLayer_ = std::move(layer);
}

bool KSPSDWriter::writeToFile(const std::string& path, LXPSDError* error)
{
    // Validation happens before any file is created, so a refused document leaves nothing on disk.
    if (auto refused = validateDocument()) {
        if (error) *error = *refused;
        return false;
    }
    KSMappedMutableData data(path + ".partial");
    LXPSDError writeError = lxPSDError(LXPSDErrorFileWrite);
    // When the file could not be created or mapped, writePSDOn is skipped.
    bool written = !data.failed() && writePSDOn(data, &writeError);
    // A write that failed among the layers may have made the composite ahead.
    releaseComposite();
    // A failure in the data object overrides a success reported by writePSDOn, because writes that
    // came after the failure were skipped.
    if (data.failed()) {
        writeError = lxPSDError(LXPSDErrorFileWrite);
        written = false;
    }
    if (written && !data.writeToFile(path, false)) {
        writeError = lxPSDError(LXPSDErrorFileWrite);
        written = false;
    }
    if (!written) {
        // The errno of the first failed file operation, or 0. discard removes the partial file.
        writeError.systemError = data.errorNumber();
        lxLog("could not write %s (error %d: %s)", path.c_str(), writeError.code, writeError.message.c_str());
        data.discard();
        if (error) *error = writeError;
        return false;
    }
    return true;
}

std::optional<LXPSDError> KSPSDWriter::validateDocument()
{
    const LXSize size = documentSize();
    // Each side must lie within 1..LXPSDMaximumDimension.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= LXPSDMaximumDimension
          && size.height <= LXPSDMaximumDimension))
        return lxPSDError(LXPSDErrorDocumentSize);
    const auto preview = previewLayer();
    // The preview must offer at least one pixel source: rows, a lazy prepare callback or visible
    // data.
    if (!preview || (!preview->rowSource() && !preview->lazyPrepare() && !preview->visibleImageData()))
        return lxPSDError(LXPSDErrorNoComposite);
    return std::nullopt;
}

void KSPSDWriter::prepareComposite()
{
    if (compositePrepared_) return;
    // Set before the work is done, so a second call after prepareCompositeAhead does nothing.
    compositePrepared_ = true;
    const auto preview = previewLayer();
    // Sources are chosen in priority order: row source, then lazy prepare, then visible data.
    if (preview && preview->rowSource()) {
        // Made ready now (its prepareAhead); its rows are read once, a batch at a time as
        // the composite is coded, so its pixels are never held whole.
        preview->prepareAhead();
        setCompositeRows(preview->rowSource());
    } else if (preview) {
        if (const auto prepare = preview->lazyPrepare()) setFlattenedData(prepare(*preview));
        else setFlattenedData(preview->visibleImageData());
        // The pitch is in pixels, at 4 bytes each; for example, 1024 gives 4096. It is widened
        // before multiplying so the product cannot overflow int.
        setFlattenedDataPitchBytes(static_cast<int64_t>(preview->pitch()) * 4);
    }
}

void KSPSDWriter::releaseComposite()
{
    if (!compositePrepared_) return;
    compositePrepared_ = false;
    const auto preview = previewLayer();
    if (preview) {
        // The release callback gets back the data that prepare produced.
        if (const auto release = preview->lazyRelease()) release(*preview, storedFlattenedData());
    }
    // Both composite sources are cleared so the next write starts from nothing.
    setFlattenedData(nullptr);
    setCompositeRows(nullptr);
}

void KSPSDWriter::prepareCompositeAhead() { prepareComposite(); }

void KSPSDWriter::writeImageDataSectionOn(MutableData& data)
{
    prepareComposite();
    writeCompositeOn(data);
    releaseComposite();
}

DataRef KSPSDWriter::flattenedData()
{
    // Uses the first layer that is neither a group nor an adjustment layer.
    for (const auto& layer : layers()) {
        if (dynamic_cast<LXPSDGroupLayer*>(layer.get()) || dynamic_cast<LXPSDAdjustmentLayer*>(layer.get())) continue;
        return layer->visibleImageData();
    }
    lxLog("faking empty flattenedData");
    const LXSize size = documentSize();
    // With no such layer, returns width * height * 4 zero bytes; for example, 100 x 50 gives
    // 20000.
    return DataBuffer::zeroed(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
}

void KSPSDWriter::resetFlattenedContext()
{
    lxLog("resetFlattenedContext dummy");
}

bool KSPSDWriter::addLayerToFlattenedContext(LXPSDLayer&, LXPSDError*)
{
    // Reports success so the base writer carries on.
    lxLog("addLayerToFlattenedContext dummy");
    return true;
}

std::shared_ptr<KSPSDBitmapLayer> KSPSDWriter::addBitmapLayerWithData(DataRef data)
{
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    // The layer is appended to the document and returned, so the caller can also make it the
    // preview layer.
    layer->setName("asdf");
    layer->setDocumentSize(documentSize());
    layer->setVisibleImageData(std::move(data));
    layers().push_back(layer);
    return layer;
}

std::shared_ptr<KSPSDBitmapLayer> KSPSDWriter::addLazyBitmapLayer(KSPSDBitmapLayer::PrepareCallback prepare,
                                                                  KSPSDBitmapLayer::ReleaseCallback release)
{
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setName("lazy");
    layer->setDocumentSize(documentSize());
    // The layer holds no pixels until its prepare callback runs.
    layer->setLazyPrepare(std::move(prepare));
    layer->setLazyRelease(std::move(release));
    layers().push_back(layer);
    return layer;
}
