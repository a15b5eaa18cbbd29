#pragma once
// The writer the application uses: no flattened composite of its own; the document's
// composite comes from a lazily prepared preview layer (or one that gives its rows a band
// at a time: its prepareAhead makes them ready, its release callback lets them go), and the
// document is written straight into a file.

#include "Layer Classes/KSPSDBitmapLayer.h"
#include "LXPSDWriter.h"

#include <memory>
#include <mutex>
#include <string>

class KSPSDWriter : public LXPSDWriter {
public:
    explicit KSPSDWriter(LXSize documentSize = {}, float resolution = 72.0f, int32_t resolutionUnit = 1,
                         bool hasTransparentLayers = true, LXPSDLayerList layers = {});

    // Writes the document to path. The bytes go to a temporary file beside it that
    // replaces path only when everything was written; on failure nothing is left and
    // the result is false (with the error).
    bool writeToFile(const std::string& path, LXPSDError* error = nullptr);

    std::shared_ptr<KSPSDBitmapLayer> previewLayer() const;
    void setPreviewLayer(std::shared_ptr<KSPSDBitmapLayer> layer);

    std::shared_ptr<KSPSDBitmapLayer> addBitmapLayerWithData(DataRef data);
    std::shared_ptr<KSPSDBitmapLayer> addLazyBitmapLayer(KSPSDBitmapLayer::PrepareCallback prepare,
                                                         KSPSDBitmapLayer::ReleaseCallback release);

    DataRef flattenedData() override;
    void resetFlattenedContext() override;
    bool addLayerToFlattenedContext(LXPSDLayer& layer, LXPSDError* error) override;
    void updateProgress(uint64_t) override {}

protected:
    std::optional<LXPSDError> validateDocument() override;
    void writeImageDataSectionOn(MutableData& data) override;
    void prepareCompositeAhead() override;

private:
    // The preview layer's pixels as the composite, once per write.
    void prepareComposite();
    void releaseComposite();

    mutable std::mutex previewMutex_;
    bool compositePrepared_ = false;
    std::shared_ptr<KSPSDBitmapLayer> previewLayer_;
};
