#include "KSPasteboard.h"
#include "kit/LogCategories.h"

#include "NamedPasteboard.h"
#include "NotificationCenter.h"
#include "SchemeHandlers.h"
#include "kit/Assets.h"
#include "kit/DecodeBudget.h"

#include <QDebug>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A header that promises more pixels than this is not read at all.
const qint64 kMaxPixels = 100'000'000LL;
// The most memory one decode may take, the decoder's own buffers included.
constexpr int kDecodeBudgetMegabytes = 512;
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
    qCInfo(lcSharing).noquote() << QString("Received image from %1").arg(sourceApplication);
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

QImage loadImageFromUrl(const QUrl& url, QString* error)
{
    if (!url.isLocalFile()) {
        if (error) *error = QStringLiteral("it is not a local file");
        return QImage();
    }
    return loadLimitedImage(url.toLocalFile(), kMaxUrlFileBytes, kMaxLoadedSide, error);
}

QImage loadLimitedImage(const QString& path, qint64 maxBytes, int maxSide, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QImage();
    };
    // Only a regular file is read: a FIFO or a device would block the application.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("it is not a regular file"));
    }
    if (info.st_size == 0) {
        ::close(fd);
        return fail(QStringLiteral("the file is empty"));
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        return fail(QStringLiteral("the file is larger than %1 MB").arg(maxBytes / (1024 * 1024)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }

    // Large photos are read reduced to the editor's largest side; the allocation limit grows
    // only as far as a reader that cannot scale while decoding needs for the whole picture.
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > kMaxPixels)
        return fail(QStringLiteral("it claims %1 x %2 pixels").arg(stored.width()).arg(stored.height()));
    int limit = QImageReader::allocationLimit();
    const QSize output = stored.isValid() ? stored.boundedTo(QSize(maxSide, maxSide)) : stored;
    if (stored.isValid() && !kit::fitsDecodeBudget(reader, output, kDecodeBudgetMegabytes))
        return fail(QStringLiteral("decoding it would take more than %1 MB").arg(kDecodeBudgetMegabytes));
    if (stored.isValid() && (stored.width() > maxSide || stored.height() > maxSide)) {
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
        const qint64 fullMegabytes = qint64(stored.width()) * stored.height() * 4 / (1024 * 1024) + 1;
        // Only the JPEG reader scales while decoding; the others hold the whole picture first
        // (at most kMaxPixels of it).
        const bool scalesWhileDecoding = reader.format() == "jpeg" || reader.format() == "jpg";
        if (!scalesWhileDecoding && fullMegabytes > limit) limit = int(fullMegabytes);
    }
    const QImage image = readWithAllocationLimit(reader, limit);
    if (image.isNull()) return fail(reader.errorString());
    if (image.width() > maxSide || image.height() > maxSide)
        return image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readWithAllocationLimit(QImageReader& reader, int megabytes)
{
    // The allocation limit is the process's: reads that need more than it take turns, and
    // each puts back what it found. Nothing else in the application changes the limit, so
    // readers outside these turns see at least the value they were written for.
    static std::mutex limitMutex;
    std::lock_guard<std::mutex> lock(limitMutex);
    const int found = QImageReader::allocationLimit();
    const bool raise = found != 0 && megabytes > found;   // 0: no limit at all
    if (raise) QImageReader::setAllocationLimit(megabytes);
    QImage image = reader.read();
    if (raise) QImageReader::setAllocationLimit(found);
    return image;
}
