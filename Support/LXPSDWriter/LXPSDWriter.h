#pragma once
// Writes an ordered list of layers (bottom to top, group markers included) as one
// layered document: RGB, 8 bits per channel, big-endian, section by section.
// LXPSDWriter also keeps a flattened composite of its image layers; KSPSDWriter
// (its subclass) takes the composite from a lazily prepared preview layer instead.
//
// Errors (domain LXPSDWriterErrorDomain):
//   1 "You must specify a non-zero documentSize before adding a layer"
//   2 "No visible layers in the document"
//   3 "There is no opened layer to close"
//   4 "The document has no composite image"
//   5 "The document must be 1 to 30000 pixels wide and high"
//   6 "Could not write the document file"
//   7 "A layer has no pixel data"

#include "Layer Classes/LXPSDAdjustmentLayer.h"
#include "Layer Classes/LXPSDGroupLayer.h"
#include "Layer Classes/LXPSDLayer.h"
#include "LXPSDTypes.h"
#include "MutableData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WorkQueue;

extern const char* const LXPSDWriterErrorDomain;

enum LXPSDWriterErrorCode {
    LXPSDErrorZeroDocumentSize = 1,
    LXPSDErrorNoVisibleLayers = 2,
    LXPSDErrorNoOpenedGroup = 3,
    LXPSDErrorNoComposite = 4,
    LXPSDErrorDocumentSize = 5,
    LXPSDErrorFileWrite = 6,
    LXPSDErrorMissingLayerData = 7,
};

LXPSDError lxPSDError(LXPSDWriterErrorCode code);

struct LXPSDResolution {
    float hResolution = 72;
    float vResolution = 72;
};

using LXPSDLayerList = std::vector<std::shared_ptr<LXPSDLayer>>;

class LXPSDWriter {
public:
    LXPSDWriter();
    explicit LXPSDWriter(LXSize documentSize);
    LXPSDWriter(LXSize documentSize, float resolution, int32_t resolutionUnit);
    LXPSDWriter(LXSize documentSize, bool hasTransparentLayers, LXPSDLayerList layers);
    LXPSDWriter(LXSize documentSize, float resolution, int32_t resolutionUnit,
                bool hasTransparentLayers, LXPSDLayerList layers);
    virtual ~LXPSDWriter();

    LXPSDWriter(const LXPSDWriter&) = delete;
    LXPSDWriter& operator=(const LXPSDWriter&) = delete;

    // Properties.
    LXSize documentSize() const { return documentSize_; }
    void setDocumentSize(LXSize size);
    LXPSDResolution documentResolution() const { return documentResolution_; }
    void setDocumentResolution(LXPSDResolution resolution) { documentResolution_ = resolution; }
    int32_t documentResolutionUnit() const { return documentResolutionUnit_; }
    void setDocumentResolutionUnit(int32_t unit) { documentResolutionUnit_ = unit; }
    bool hasTransparentLayers() const { return hasTransparentLayers_; }
    void setHasTransparentLayers(bool transparent) { hasTransparentLayers_ = transparent; }
    // 0 none, 1 "GenericRGB", 2 "sRGB", 3 "AdobeRGB1998" (bundle profiles).
    int32_t colorProfile() const { return colorProfile_; }
    void setColorProfile(int32_t profile) { colorProfile_ = profile; }
    // The photo's metadata, embedded as image resources when not empty: the EXIF data as a
    // TIFF structure (resource 1058), the IPTC datasets (1028) and the XMP packet (1060).
    void setMetadata(std::vector<uint8_t> exif, std::vector<uint8_t> iptc, std::vector<uint8_t> xmp)
    {
        exif_ = std::move(exif);
        iptc_ = std::move(iptc);
        xmp_ = std::move(xmp);
    }
    LXPSDLayerList& layers() { return layers_; }
    const LXPSDLayerList& layers() const { return layers_; }
    void setLayers(LXPSDLayerList layers) { layers_ = std::move(layers); }
    // Composite pixels, 4 bytes a pixel R, G, B, A, rows flattenedDataPitchBytes apart.
    virtual DataRef flattenedData();
    void setFlattenedData(DataRef data) { flattenedData_ = std::move(data); }
    int64_t flattenedDataPitchBytes() const { return flattenedDataPitchBytes_; }
    void setFlattenedDataPitchBytes(int64_t pitch) { flattenedDataPitchBytes_ = pitch; }
    // Instead of the composite pixels: reads rows [y0, y0 + rows) of them (R, G, B, A,
    // width * 4 bytes a row, packed) into to as the composite is coded, each row once, a
    // batch after the other from the top; false when they cannot be had (the write then
    // fails). On the writing thread.
    using CompositeRows = std::function<bool(int64_t y0, int64_t rows, uint8_t* to)>;
    void setCompositeRows(CompositeRows rows) { compositeRows_ = std::move(rows); }

    int numberOfChannels() const { return hasTransparentLayers_ ? 4 : 3; }
    LXPSDLayerList visibleLayers() const;

    // Layers and groups.
    // Null (nothing added) when the pixels are fewer than width x height x 4 bytes or the
    // size is outside 1..30000.
    std::shared_ptr<LXPSDLayer> addLayerWithCGImage(std::shared_ptr<const LXPSDImage> image, const std::string& name,
                                                    float opacity = 1.0f, LXPoint offset = {}, bool shouldClip = false);
    std::shared_ptr<LXPSDGroupOpeningLayer> openGroupLayerWithName(const std::string& name, float opacity = 1.0f,
                                                                   bool isOpened = false);
    std::shared_ptr<LXPSDGroupClosingLayer> closeCurrentGroupLayerWithError(LXPSDError* error);
    std::shared_ptr<LXPSDGroupClosingLayer> closeCurrentGroupLayer() { return closeCurrentGroupLayerWithError(nullptr); }

    // The whole document in memory; empty with an error when it cannot be written.
    std::vector<uint8_t> createPSDDataWithError(LXPSDError* error);
    std::vector<uint8_t> createPSDData() { return createPSDDataWithError(nullptr); }
    // Appends the whole document. False (with the error) when it was refused or is incomplete.
    bool writePSDOn(MutableData& data, LXPSDError* error = nullptr);

    virtual void updateProgress(uint64_t length);

    // The flattened composite.
    virtual void resetFlattenedContext();
    virtual bool addLayerToFlattenedContext(LXPSDLayer& layer, LXPSDError* error);

protected:
    // For subclasses that never keep a flattened composite.
    struct WithoutFlattenedContext {};
    LXPSDWriter(WithoutFlattenedContext, LXSize documentSize, float resolution, int32_t resolutionUnit,
                bool hasTransparentLayers, LXPSDLayerList layers);

    virtual void writeFileHeaderSectionOn(MutableData& data);
    virtual void writeColorModeDataSectionOn(MutableData& data);
    virtual void writeImageResourceSectionOn(MutableData& data);
    virtual void writeLayerAndMaskInformationSectionOn(MutableData& data);
    virtual void writeImageDataSectionOn(MutableData& data);
    // Called at most once, on the writing thread, when every layer has been started and
    // the writer would otherwise wait for their channels: a composite that is made on
    // demand may be made then, beside the coding, instead of after it.
    virtual void prepareCompositeAhead() {}
    // Checks made before any byte is written; an error when the document is refused.
    virtual std::optional<LXPSDError> validateDocument();

    void preprocess();
    // Writes the composite section from the stored composite data or its row source, on the
    // queue that writePSDOn makes for the write (it is only called from there); the
    // channels after the first are put aside in the data until the first is appended.
    void writeCompositeOn(MutableData& data);
    DataRef storedFlattenedData() const { return flattenedData_; }
    // Records the first error of the write in progress.
    void failWrite(LXPSDWriterErrorCode code);

private:
    void initialise(LXSize documentSize, float resolution, int32_t resolutionUnit, bool hasTransparentLayers,
                    LXPSDLayerList layers, bool keepsFlattenedContext);
    std::vector<uint8_t> colorProfileData() const;

    LXSize documentSize_;
    LXPSDResolution documentResolution_;
    int32_t documentResolutionUnit_ = 1;
    bool hasTransparentLayers_ = true;
    int32_t colorProfile_ = 0;
    std::vector<uint8_t> exif_, iptc_, xmp_;
    LXPSDLayerList layers_;
    DataRef flattenedData_;
    int64_t flattenedDataPitchBytes_ = 0;
    CompositeRows compositeRows_;
    // The flattened composite: premultiplied R, G, B, A, width * 4 bytes a row.
    std::vector<uint8_t> flattenedContext_;
    bool keepsFlattenedContext_ = true;
    std::optional<LXPSDError> writeError_;
    // What the channels coding ahead may hold at once (their planes, a byte a pixel, less
    // the rows already consumed, then their coded bytes until appended), in full-size
    // R, G, B, A layers. With the one layer's pixels being split (released right after), a
    // full-size document holds at most two layers' worth, whatever its length (beyond what a
    // prepare callback itself holds while it runs); layers that fill their planes themselves
    // or read their rows a band at a time hold no such pixels. One layer's worth codes its
    // four channels at once and starts the next layer once the coded bytes and the rows left
    // fit beside it: measured with a 12-megapixel edit, seven planes' worth (1.75) held 16 to
    // 30 MiB more at the export's peak for about a tenth less time. Layers that fill their
    // planes a band at a time give the rows back as they are coded, so half a layer's worth
    // lets the next start soon enough: measured with a 45-megapixel edit, the layers held
    // 102 MiB at their highest instead of 177 for about a twentieth more time.
    static constexpr double codingBudgetInLayers = 0.5;
    // The workers of the write in progress (the layers' channels and the composite's rows).
    std::unique_ptr<WorkQueue> queue_;
};
