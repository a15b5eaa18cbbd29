#include "KSPasteboard.h"

#include "NamedPasteboard.h"
#include "NotificationCenter.h"
#include "SchemeHandlers.h"
#include "kit/Assets.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>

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
    qInfo().noquote() << "KSPasteboard : Received paste image!";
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
    setPasteImage(image);
    return true;
}

void KSPasteboard::clearContents()
{
    if (std::optional<NamedPasteboard> board = NamedPasteboard::find(kPasteboardName)) board->clearImages();
    fromApp_.clear();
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
    qInfo().noquote() << QString("Received image from %1").arg(sourceApplication);
    clearContents();
    fromApp_ = kit::localized("another app");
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
}

QImage loadImageFromUrl(const QUrl& url)
{
    if (!url.isLocalFile()) return QImage();
    return loadLimitedImage(url.toLocalFile(), 100LL * 1024 * 1024, 4096);
}

QImage loadLimitedImage(const QString& path, qint64 maxBytes, int maxSide)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes) return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Room for a decoded picture of about 8000 x 8000 (decoders that cannot shrink while
    // reading make the whole picture first).
    reader.setAllocationLimit(256);
    const QSize size = reader.size();
    // A header that promises more than 100 million pixels is not read at all.
    if (!size.isValid() || qint64(size.width()) * size.height() > 100'000'000LL) return QImage();
    if (size.width() > maxSide || size.height() > maxSide) {
        // Decoders that can shrink while reading (JPEG) do; the rest are scaled after.
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
