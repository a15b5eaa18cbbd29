#include "kit/ReducedImage.h"

#include <QStringList>

namespace kit {

namespace {
const QString kSourceSizeKey = QStringLiteral("LumettaSourceSize");
}

void markReducedFrom(QImage& image, QSize source)
{
    if (image.isNull() || !source.isValid() || source == image.size()) return;
    image.setText(kSourceSizeKey, QStringLiteral("%1x%2").arg(source.width()).arg(source.height()));
}

QSize sourceSizeOf(const QImage& image)
{
    const QStringList sides = image.text(kSourceSizeKey).split(QLatin1Char('x'));
    if (sides.size() == 2) {
        bool wide = false, high = false;
        const QSize source(sides[0].toInt(&wide), sides[1].toInt(&high));
        if (wide && high && source.width() > 0 && source.height() > 0) return source;
    }
    return image.size();
}

} // namespace kit
