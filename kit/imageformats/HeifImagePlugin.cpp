/*
 * Tells QImageReader whether a device or format name is HEIF it can read, and makes the handler
 * that reads it; the avif name counts only when an AV1 decoder exists.
 */
#include "HeifImagePlugin.h"

#include "HeifFile.h"
#include "HeifImageHandler.h"

namespace kit::imageformats {

QImageIOPlugin::Capabilities HeifImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    const bool named = format == "heif" || format == "heic" || format == "hif" ||
                       (format == "avif" && HeifFile::decodesAvif());
    // With no device, the format name alone decides.
    if (!device) return named ? CanRead : Capabilities();
    if (!device->isOpen() || !device->isReadable()) return Capabilities();
    // An empty format means detection by content, so the leading bytes must qualify.
    if ((format.isEmpty() || named) && HeifImageHandler::canRead(device)) return CanRead;
    return Capabilities();
}

QImageIOHandler* HeifImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new HeifImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heif") : format);
    return handler;
}

} // namespace kit::imageformats

// Registered with Qt's plugin loader in every program that links it.
Q_IMPORT_PLUGIN(HeifImagePlugin)
