/*
 * Serves QImageReader for HEIF pictures through a HeifFile opened on the handler's device the
 * first time canRead, read or an option needs it, and kept while the device stays the same. Before
 * that, canRead peeks at the device's first bytes. read decodes at the size setOption stored, and
 * option reports size and format from the header without decoding.
 */
#include "HeifImageHandler.h"

#include "HeifFile.h"
#include "AppLog.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>

namespace kit::imageformats {

HeifImageHandler::HeifImageHandler() = default;
HeifImageHandler::~HeifImageHandler() = default;

bool HeifImageHandler::canRead(QIODevice* device)
{
    return HeifFile::canRead(device);
}

bool HeifImageHandler::canRead() const
{
    // Once a file is open on this device, its parsed header answers instead of a fresh peek.
    if (file_ && fileDevice_ == device()) return file_->isValid();
    return canRead(device());
}

HeifFile* HeifImageHandler::file() const
{
    if (!device()) return nullptr;
    // A different device gets a fresh file, and the old one is dropped with its handles.
    if (!file_ || fileDevice_ != device()) {
        file_ = std::make_unique<HeifFile>(device());
        fileDevice_ = device();
    }
    return file_.get();
}

bool HeifImageHandler::read(QImage* image)
{
    if (!canRead()) return false;
    HeifFile* heif = file();
    if (!heif) return false;
    const QImage decoded = heif->isValid() ? heif->decode(scaledSize_) : QImage();
    if (decoded.isNull()) {
        // QImageReader says only that the data could not be read; the log says why.
        LOG_INFO(Photos, "HEIF picture not read: %s", qPrintable(heif->errorString()));
        return false;
    }
    *image = decoded;
    return true;
}

QVariant HeifImageHandler::option(ImageOption option) const
{
    switch (option) {
    case Size: {
        HeifFile* heif = file();
        return heif && heif->isValid() ? QVariant(heif->size()) : QVariant();
    }
    case ScaledSize:
        return scaledSize_;
    case ImageFormat: {
        HeifFile* heif = file();
        if (!heif || !heif->isValid()) return QVariant();
        return heif->hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    }
    case ImageTransformation:
        // The file's rotation and mirroring are applied while decoding.
        return int(TransformationNone);
    default:
        return QVariant();
    }
}

void HeifImageHandler::setOption(ImageOption option, const QVariant& value)
{
    // Only stored: it takes effect at the next read, and an invalid size means the whole picture.
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool HeifImageHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize || option == ImageFormat || option == ImageTransformation;
}

} // namespace kit::imageformats
