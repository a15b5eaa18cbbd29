#include "KSPasteboard.h"
#include "kit/LogCategories.h"

#include "NamedPasteboard.h"
#include "NotificationCenter.h"
#include "SchemeHandlers.h"
#include "kit/Assets.h"
#include "kit/PhotoDecoder.h"
#include "kit/ReducedImage.h"
#include "PhotoSideLimit.h"

#include <QDebug>
#include <QImageReader>

namespace {
// A header that promises more pixels than this is not read at all.
} // namespace

QString KSPasteboard::urlScheme(int app)
{
    switch (app) {
    case Snapfen: return "snapfen://";
    case Lumetta: return "lumetta-edit://";
    case Ombrel: return "ombrel://";
    case Scrivane: return "scrivane-edit://";
    default: return {};
    }
}

QString KSPasteboard::pasteboardName(int app)
{
    switch (app) {
    case Lumetta: return "KSLumettaPasteboard";
    case Scrivane: return "KSScrivanePasteboard";
    default: return {};
    }
}

KSPasteboard& KSPasteboard::shared()
{
    static KSPasteboard instance;   // made once, safely from any thread
    return instance;
}

void KSPasteboard::setPasteImage(const QImage& image)
{
    qCInfo(lcSharing).noquote() << "KSPasteboard : Received paste image!";
    pasteImage_ = image;
    kit::NotificationCenter::defaultCenter().post(kUpdateNotification, this);
}

bool KSPasteboard::readContentsFromApp(const QString& appName)
{
    const std::optional<NamedPasteboard> board = NamedPasteboard::find(kPasteboardName);
    if (!board) return false;
    const QImage image = board->image();
    if (image.isNull()) return false;
    fromApp_ = appName;
    pasteSourcePath_.clear();
    setPasteImage(image);
    return true;
}

void KSPasteboard::clearContents()
{
    if (std::optional<NamedPasteboard> board = NamedPasteboard::find(kPasteboardName)) board->clearImages();
    fromApp_.clear();
    pasteSourcePath_.clear();
    pasteImage_ = QImage();
}

bool KSPasteboard::application(const QUrl& url, const QString& sourceApplication)
{
    fromApp_.clear();
    pasteImage_ = QImage();
    if (readContentsFromApp("Snapfen")) return true;
    if (sourceApplication.isEmpty()) return false;
    const QImage image = loadImageFromUrl(url);
    if (image.isNull()) return false;
    qCInfo(lcSharing).noquote() << QString("Received image from %1").arg(sourceApplication);
    clearContents();
    fromApp_ = kit::localized("another app");
    pasteSourcePath_ = url.toLocalFile();
    setPasteImage(image);
    return true;
}

bool KSPasteboard::isAppInstalled(int app) const
{
    const QString scheme = urlScheme(app);
    return !scheme.isEmpty() && scheme_handlers::canOpen(scheme);
}

void KSPasteboard::openApp(int app, const QImage& image)
{
    if (!isAppInstalled(app)) return;
    // The receiving application reads its own pasteboard; rows without one get ours.
    QString name = pasteboardName(app);
    if (name.isEmpty()) name = kPasteboardName;
    if (std::optional<NamedPasteboard> board = NamedPasteboard::findOrCreate(name)) board->setImage(image);
    scheme_handlers::open(QUrl(urlScheme(app)));
}

void KSPasteboard::resetForTesting()
{
    pasteImage_ = QImage();
    fromApp_.clear();
    pasteSourcePath_.clear();
}

QImage loadImageFromUrl(const QUrl& url, QString* error)
{
    if (!url.isLocalFile()) {
        if (error) *error = QStringLiteral("it is not a local file");
        return QImage();
    }
    return loadLimitedImage(url.toLocalFile(), kMaxUrlFileBytes, photoside::max(), error);
}

QImage loadLimitedImage(const QString& path, qint64 maxBytes, int maxSide, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QImage();
    };
    kit::PhotoDecoder decoder(path);
    if (!decoder.isOpen()) return fail(decoder.error());
    if (decoder.fileSize() > maxBytes)
        return fail(QStringLiteral("the file is larger than %1 MB").arg(maxBytes / (1024 * 1024)));

    // Large photos are read reduced to the editor's largest side, within the browser's decode
    // budget; the allocation limit grows only as far as a reader that cannot scale while
    // decoding needs for the whole picture.
    const QSize stored = decoder.storedSize();
    int limit = QImageReader::allocationLimit();
    QSize output = stored;
    if (stored.isValid() && (stored.width() > maxSide || stored.height() > maxSide)) {
        output = stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
        const qint64 fullMegabytes = qint64(stored.width()) * stored.height() * 4 / (1024 * 1024) + 1;
        // Only the JPEG reader scales while decoding; the others hold the whole picture first.
        const QByteArray format = decoder.format();
        const bool scalesWhileDecoding = format == "jpeg" || format == "jpg";
        if (!scalesWhileDecoding && fullMegabytes > limit) limit = int(fullMegabytes);
    }
    if (stored.isValid() && !decoder.fitsBudget(output))
        return fail(decoder.error());
    QImage image = decoder.decode(output, std::max(limit, kit::photoDecodeMegabytes()), true);
    if (image.isNull()) return fail(decoder.error());
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool turned = decoder.reader().transformation() & QImageIOHandler::TransformationRotate90;
    kit::markReducedFrom(image, stored.isValid() && turned ? stored.transposed() : stored);
    return image;
}
