/*
 * Hands out the watermark styles and flattens them into images. The sample names come from two
 * fixed tables of eight, and every call picks one at random. watermarkLayerWithIndex chooses a
 * style by index and lets it build itself from a frame of the requested size. watermarkWithIndex
 * then flattens that tree at the screen's scale.
 */
#include "WatermarkRenderer.h"

#include "WatermarkStyles.h"
#include "kit/Screen.h"

#include <QRandomGenerator>

const char* const WatermarkRenderer::kFirstNames[8] = {"Amelia", "Jonas", "Marisol", "Theo",
                                                       "Ingrid", "Rafael", "Noor", "Elliot"};
const char* const WatermarkRenderer::kLastNames[8] = {"Hartley", "Okafor", "Lindqvist", "Moreau",
                                                      "Castellano", "Whitaker", "Nakamura", "Duval"};

WatermarkRenderer& WatermarkRenderer::shared()
{
    // A function-local static is constructed once, and C++ makes that first construction
    // thread-safe.
    static WatermarkRenderer instance;   // made once, thread-safe
    return instance;
}

QString WatermarkRenderer::firstName() const
{
    // 2^32 is a multiple of 8, so the modulo picks each of the eight names equally often.
    return QString::fromLatin1(kFirstNames[QRandomGenerator::global()->generate() % 8]);
}

QString WatermarkRenderer::lastName() const
{
    return QString::fromLatin1(kLastNames[QRandomGenerator::global()->generate() % 8]);
}

std::unique_ptr<StyleBase> WatermarkRenderer::styleWithIndex(int64_t index) const
{
    // Any other index, negative ones included, gives StyleBasicTwo.
    if (index == 1 || index == 3 || index == 5) return std::make_unique<StyleBasicOne>();
    return std::make_unique<StyleBasicTwo>();
}

std::unique_ptr<StyleBase> WatermarkRenderer::watermarkLayerWithIndex(int64_t index, const QSizeF& size) const
{
    std::unique_ptr<StyleBase> style = styleWithIndex(index);
    // Styles read only the frame's size and then size themselves to their own content, so the
    // result's frame is generally not `size`.
    style->renderStyleWithFrame(QRectF(QPointF(0, 0), size));
    return style;
}

QImage WatermarkRenderer::watermarkWithIndex(int64_t index, const QSizeF& size) const
{
    return imageFromLayer(*watermarkLayerWithIndex(index, size));
}

QImage WatermarkRenderer::imageFromLayer(const WMLayer& layer)
{
    return renderLayerImage(layer, kit::Screen::scale(), true);
}
