#include "KSPasteboard.h"

#include "NamedPasteboard.h"
#include "NotificationCenter.h"
#include "SchemeHandlers.h"
#include "kit/Assets.h"

#include <QDebug>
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
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    return reader.read();
}
