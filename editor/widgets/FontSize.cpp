/*
 * Finds a font size at which text fits a box by stepping the size down one unit at a time and
 * measuring the wrapped text at each step.
 */
#include "FontSize.h"
#include "kit/LogCategories.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <cfloat>
#include <cmath>

namespace FontSize {

namespace {
QFont sized(const QFont& font, double size)
{
    QFont copy = font;
    // Sizes are rounded to whole pixels and never go below 1.
    copy.setPixelSize(std::max(1, int(std::lround(size))));
    return copy;
}

double startSize(const QFont& font)
{
    // A font set in pixels starts from its pixel size, and any other font from its point size.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

double wrappedHeight(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    // An unbounded height lets the word-wrapped text take all the height it needs, so the measured
    // height can exceed the box.
    return metrics.boundingRect(QRectF(0, 0, width, FLT_MAX), Qt::TextWordWrap, text).height();
}
} // namespace

double fontSizeWithFont(const QString& text, const QFont& font, const QSizeF& box, double minimumFontSize)
{
    double size = startSize(font);
    double height = wrappedHeight(text, font, box.width());
    // The loop stops once the text fits, when the height is 0 (empty text), or once the size is no
    // longer above the minimum. For example, starting at 20 with a minimum of 12, the size drops
    // to the first value whose wrapped height fits the box, and at most to 12.
    while (height > box.height() && height > 0 && size > minimumFontSize) {
        size -= 1;
        height = wrappedHeight(text, sized(font, size), box.width());
        qCDebug(lcEditor).noquote() << QString::asprintf("height %f", height);
    }
    return size;
}

double fontSizeWithFont(const QString& text, const QFont& font, const QSizeF& box)
{
    double size = startSize(font);
    double height = wrappedHeight(text, font, box.width());
    while (height > box.height() && height > 0 && size > kSmallestWordFitSize) {
        size -= 1;
        height = wrappedHeight(text, sized(font, size), box.width());
    }
    // Each word is checked at the size left by the previous one, so the size only falls. The
    // result fits the widest word on one line as well as the wrapped height.
    const QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        double width = QFontMetricsF(sized(font, size)).horizontalAdvance(word);
        while (width > box.width() && width > 0 && size > kSmallestWordFitSize) {
            size -= 1;
            width = QFontMetricsF(sized(font, size)).horizontalAdvance(word);
        }
    }
    return size;
}

} // namespace FontSize
