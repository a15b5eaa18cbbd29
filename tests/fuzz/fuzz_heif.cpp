// The HEIF reader on any bytes, as QImageReader drives it: the content check, the size, the
// decode budget and a decode, reduced and (for small pictures) whole, within an allocation
// limit that keeps each input quick. A decoded picture has the size asked or stated (or
// that size turned, from a file that lists its rotation before its size).
#include "HeifFile.h"
#include "HeifImageHandler.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        QImageReader::setAllocationLimit(32);
        return true;
    }();
    (void)limited;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), int(size));
    buffer.open(QIODevice::ReadOnly);

    kit::imageformats::HeifImageHandler handler;
    handler.setDevice(&buffer);
    if (!handler.canRead()) return 0;
    const QSize stored = handler.option(QImageIOHandler::Size).toSize();
    if (!stored.isValid()) return 0;
    const QSize reduced = stored.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    {
        kit::imageformats::HeifFile file(&buffer);
        if (file.isValid() && file.decodeBytesNeeded(reduced) < 0) __builtin_trap();
    }
    handler.setOption(QImageIOHandler::ScaledSize, reduced);
    QImage image;
    if (handler.read(&image) && image.size() != reduced && image.size() != reduced.transposed()) __builtin_trap();
    if (qint64(stored.width()) * stored.height() <= 512 * 512) {
        kit::imageformats::HeifImageHandler whole;
        whole.setDevice(&buffer);
        buffer.seek(0);
        if (whole.read(&image) && image.size() != stored && image.size() != stored.transposed()) __builtin_trap();
    }
    return 0;
}
