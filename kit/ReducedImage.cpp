#include "kit/ReducedImage.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace kit {

namespace {

const QString kSourceSizeKey = QStringLiteral("LumettaSourceSize");

// Whether size is source reduced to a square as large as its longer side, proportions kept
// (as the decoders reduce; a side may be a pixel off).
bool reducedFrom(QSize size, QSize source)
{
    if (source.width() < size.width() || source.height() < size.height() || source == size) return false;
    const int longer = std::max(size.width(), size.height());
    const QSize fitted = source.scaled(longer, longer, Qt::KeepAspectRatio);
    return std::abs(fitted.width() - size.width()) <= 1 && std::abs(fitted.height() - size.height()) <= 1;
}

} // namespace

void markReducedFrom(QImage& image, QSize source)
{
    if (image.isNull()) return;
    // Written every time: a text of that name the file itself carried says nothing.
    image.setText(kSourceSizeKey, source.isValid() && source != image.size()
                                      ? QStringLiteral("%1x%2").arg(source.width()).arg(source.height())
                                      : QString());
}

QSize sourceSizeOf(const QImage& image)
{
    const QStringList sides = image.text(kSourceSizeKey).split(QLatin1Char('x'));
    if (sides.size() == 2) {
        bool wide = false, high = false;
        const QSize source(sides[0].toInt(&wide), sides[1].toInt(&high));
        if (wide && high && reducedFrom(image.size(), source)) return source;
    }
    return image.size();
}

} // namespace kit
