#pragma once
// Draws a signature-like watermark: a sample name in decorative type, usually with a second
// line, as a style's layer tree or flattened into an image. Indexes 1, 3 and 5 give
// StyleBasicOne, every other index StyleBasicTwo. The sample names are drawn afresh, at
// random among eight of each kind, every time a style reads them, so two renders usually
// show different names. Used through its shared instance; safe from any thread.

#include "StyleBase.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

class WatermarkRenderer {
public:
    static WatermarkRenderer& shared();

    // A sample first name / family name, picked at random on every read.
    QString firstName() const;
    QString lastName() const;
    // Kept for callers that set them: a render always shows sample names.
    void setFirstName(const QString&) {}
    void setLastName(const QString&) {}

    std::unique_ptr<StyleBase> styleWithIndex(int64_t index) const;
    // The style rendered for the frame (0, 0, size).
    std::unique_ptr<StyleBase> watermarkLayerWithIndex(int64_t index, const QSizeF& size) const;
    // The same flattened: the image has the style's own size, at the main screen's scale.
    QImage watermarkWithIndex(int64_t index, const QSizeF& size) const;
    // A layer tree as an image of its frame size at the main screen's scale, high quality.
    static QImage imageFromLayer(const WMLayer& layer);

    static const char* const kFirstNames[8];
    static const char* const kLastNames[8];

private:
    WatermarkRenderer() = default;
};
