/*
 * Measures text and builds text layers for the watermark styles. Sizes come from QFontMetricsF on
 * the style's font with its letter spacing applied, so a measurement matches what WMTextLayer
 * draws. textLayer ties the two together: it makes a layer and gives it the measured size with its
 * top left at the origin. The coreTextStyle overloads all lead to the four-argument form, with
 * white and zero kerning as defaults.
 */
#include "StyleBase.h"

#include "WatermarkFonts.h"

#include <QFontMetricsF>

void StyleBase::renderStyleWithFrame(const QRectF& frame) { setFrame(frame); }

// The width argument is not read: the size is the tight ink width of the line plus 5 points, and
// the full ascent plus descent as the height.
QSizeF StyleBase::coreTextViewSizeForAttributedText(const QString& text, const WMTextStyle& style, double)
{
    const QFontMetricsF metrics(WMTextLayer::spacedFont(style));
    return QSizeF(metrics.tightBoundingRect(text).width() + 5, metrics.ascent() + metrics.descent());
}

QSizeF StyleBase::textViewSizeForAttributedText(const QString& text, const WMTextStyle& style, double width)
{
    const QFontMetricsF metrics(WMTextLayer::spacedFont(style));
    // kUnbounded is the largest double, so it is capped at 1e7 to keep the layout box finite; at
    // that width only explicit line breaks wrap.
    const double boxWidth = std::min(width, 1e7);
    const QSizeF box = metrics.boundingRect(QRectF(0, 0, boxWidth, 1e7), Qt::TextWordWrap, text).size();
    // A line with no ink, such as an empty string, still gets at least one line of height.
    const QSizeF box2(box.width(), std::max(box.height(), metrics.lineSpacing()));
    const QSizeF oneLine = coreTextViewSizeForAttributedText(text, style, width);
    // Whichever size is wider wins, and its own height comes with it; the two sizes are never
    // mixed.
    return oneLine.width() > box2.width() ? oneLine : box2;
}

WMTextStyle StyleBase::coreTextStyle(const QString& fontName, double fontSize)
{
    return coreTextStyle(fontName, fontSize, Qt::white, 0);
}

WMTextStyle StyleBase::coreTextStyle(const QString& fontName, double fontSize, const QColor& color)
{
    return coreTextStyle(fontName, fontSize, color, 0);
}

WMTextStyle StyleBase::coreTextStyle(const QString& fontName, double fontSize, const QColor& color, double kerning)
{
    return WMTextStyle{watermark::fontNamed(fontName, fontSize), color, kerning};
}

QString StyleBase::capitalized(const QString& word)
{
    if (word.isEmpty()) return word;
    // Only the first character is upper-cased and the rest are lowered, so "hELLO" becomes
    // "Hello".
    return word.left(1).toUpper() + word.mid(1).toLower();
}

std::unique_ptr<WMTextLayer> StyleBase::textLayer(const QString& text, const WMTextStyle& style, Qt::Alignment alignment)
{
    auto layer = std::make_unique<WMTextLayer>(text, style, alignment);
    // Placing the frame at the origin puts the layer's centre at half its size, so callers only
    // need to move the centre.
    layer->setFrame(QRectF(QPointF(0, 0), textViewSizeForAttributedText(text, style, kUnbounded)));
    return layer;
}
