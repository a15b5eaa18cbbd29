#pragma once
// The base of the watermark styles: a layer that a style fills with its own sublayers when
// it is rendered and then sizes to what it drew. The text helpers measure a line as the
// styles need it and make the text attributes they use.

#include "WatermarkLayer.h"

#include <limits>

class StyleBase : public WMLayer {
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::max();

    // Sets the layer's frame. Styles build their layers first and then call it with their
    // content size. Rendering a style twice would add a second set of layers.
    virtual void renderStyleWithFrame(const QRectF& frame);

    // One line set as the text engine sets it: (image-bounds width + 5, ascent + descent).
    static QSizeF coreTextViewSizeForAttributedText(const QString& text, const WMTextStyle& style, double width);
    // The line's bounding box for (width, unbounded), or the one-line size when that is wider.
    static QSizeF textViewSizeForAttributedText(const QString& text, const WMTextStyle& style, double width);

    // Text attributes: the named face at a size, white (or a colour), and a kerning.
    static WMTextStyle coreTextStyle(const QString& fontName, double fontSize);
    static WMTextStyle coreTextStyle(const QString& fontName, double fontSize, const QColor& color);
    static WMTextStyle coreTextStyle(const QString& fontName, double fontSize, const QColor& color, double kerning);

    // The style's sample names, "Capitalised" as the styles show them.
    static QString capitalized(const QString& word);

    // A text layer at the origin with its measured size.
    static std::unique_ptr<WMTextLayer> textLayer(const QString& text, const WMTextStyle& style,
                                                  Qt::Alignment alignment = Qt::AlignLeft);
};
