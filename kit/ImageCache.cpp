/*
 * Stores pictures on disk, one folder per registered format, each under a file name made from the
 * SHA-1 of its key, so the same key always names the same file and storing it again replaces it.
 * Writes go through a QSaveFile, so a failed write leaves any earlier file as it was, and every
 * successful store ends with a trim to the format's disk capacity. Reading a picture renews its
 * modification time, and trim deletes the oldest modification times first, so the pictures least
 * recently read or written go first.
 */
#include "kit/ImageCache.h"

#include "AppPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace kit {

ImageCache& ImageCache::shared()
{
    // A function-local static: made on the first call and shared by every later one.
    static ImageCache cache;
    return cache;
}

QString ImageCache::directory() const
{
    // An empty directory_ means the program's cache folder, so setDirectory("") returns to it.
    if (!directory_.isEmpty()) return directory_;
    return QFile::decodeName(QByteArray::fromStdString(apppaths::cacheDirectory())) + "/imagecache";
}

void ImageCache::setDirectory(const QString& directory)
{
    directory_ = directory;
}

void ImageCache::registerFormat(const ImageCacheFormat& format)
{
    formats_.insert(format.name, format);
}

QString ImageCache::formatDirectory(const QString& formatName) const
{
    return directory() + "/" + formatName;
}

QString ImageCache::filePath(const QString& formatName, const QString& key) const
{
    // The hex digest gives any key, however long or odd its characters, a name of fixed length fit
    // for a file.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return formatDirectory(formatName) + "/" + QString::fromLatin1(digest) + ".png";
}

bool ImageCache::setImage(const QString& formatName, const QString& key, const QImage& image)
{
    if (!formats_.contains(formatName) || image.isNull()) return false;
    const ImageCacheFormat& format = formats_[formatName];
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(formatDirectory(formatName))) return false;
    QSaveFile file(filePath(formatName, key));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // PNG keeps every pixel; the quality only chooses how hard it compresses.
    const int compression = int(std::lround((1.0 - std::clamp(format.compressionQuality, 0.0, 1.0)) * 100));
    // Quality maps inversely to PNG compression: 0.8 gives lround(0.2 * 100) = 20, and values
    // outside 0 to 1 are clamped first. The file replaces any old one only at commit.
    if (!image.save(&file, "PNG", compression) || !file.commit()) return false;
    trim(formatName);
    return true;
}

QImage ImageCache::image(const QString& formatName, const QString& key) const
{
    if (!formats_.contains(formatName)) return QImage();
    const QString path = filePath(formatName, key);
    QImageReader reader(path);
    const QImage image = reader.read();
    // Touch it: recently used pictures stay longest.
    if (!image.isNull()) {
        QFile file(path);
        // Opening for read-write does not truncate the file. When the open fails, the old time
        // stays and the picture simply ages sooner.
        if (file.open(QIODevice::ReadWrite)) file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    return image;
}

qint64 ImageCache::diskUsage(const QString& formatName) const
{
    qint64 total = 0;
    for (const QFileInfo& info : QDir(formatDirectory(formatName)).entryInfoList({"*.png"}, QDir::Files)) total += info.size();
    return total;
}

void ImageCache::trim(const QString& formatName)
{
    const qint64 capacity = formats_[formatName].diskCapacity;
    // A capacity of 0 or less means no limit.
    if (capacity <= 0) return;
    // Time sorts newest first; Reversed turns it to oldest first.
    QFileInfoList files = QDir(formatDirectory(formatName)).entryInfoList({"*.png"}, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& info : files) total += info.size();
    for (const QFileInfo& info : files) {   // oldest first
        if (total <= capacity) break;
        // A file that cannot be removed still counts toward the total. Example: capacity 100 and
        // files of 60, 50 and 40 bytes, oldest first, total 150; removing the 60 leaves 90, and
        // the loop stops.
        if (QFile::remove(info.filePath())) total -= info.size();
    }
}

} // namespace kit
