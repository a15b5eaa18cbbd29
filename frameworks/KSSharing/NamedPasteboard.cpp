#include "NamedPasteboard.h"
#include "KSPasteboard.h"
#include "PhotoSideLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {
QString& directoryOverride()
{
    static QString dir;
    return dir;
}

// Creates the folder (and missing parents) and makes it private to the user.
bool makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path)) return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}
} // namespace

QString NamedPasteboard::storeDirectory()
{
    if (!directoryOverride().isEmpty()) return directoryOverride();
    const QByteArray env = qgetenv("KS_PASTEBOARD_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("ks-pasteboards");
}

void NamedPasteboard::setStoreDirectory(const QString& dir)
{
    directoryOverride() = dir;
}

bool NamedPasteboard::isValidName(const QString& name)
{
    static const QRegularExpression allowed("^[A-Za-z0-9._-]{1,128}$");
    return allowed.match(name).hasMatch() && name != "." && name != "..";
}

std::optional<NamedPasteboard> NamedPasteboard::find(const QString& name)
{
    if (!isValidName(name)) return std::nullopt;
    const QString folder = QDir(storeDirectory()).filePath(name);
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    return NamedPasteboard(name, folder);
}

std::optional<NamedPasteboard> NamedPasteboard::findOrCreate(const QString& name)
{
    if (!isValidName(name)) return std::nullopt;
    const QString store = storeDirectory();
    const QString folder = QDir(store).filePath(name);
    if (!makePrivateFolder(store) || !makePrivateFolder(folder)) return std::nullopt;
    return NamedPasteboard(name, folder);
}

QString NamedPasteboard::imagePath() const
{
    return QDir(folder_).filePath("image.png");
}

bool NamedPasteboard::hasImage() const
{
    return QFileInfo::exists(imagePath());
}

QImage NamedPasteboard::image() const
{
    // Decoded as any photo opened here is: within the decode budget, reduced to the editor's
    // largest side (and marked so), in sRGB. Null when missing or not a picture.
    constexpr qint64 kMaxImageBytes = 1024LL * 1024 * 1024;
    return loadLimitedImage(imagePath(), kMaxImageBytes, photoside::max());
}

bool NamedPasteboard::setImage(const QImage& image)
{
    if (image.isNull()) {
        clearImages();
        return true;
    }
    // Written whole or not at all: a reader never sees half an image.
    QSaveFile file(imagePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!image.save(&file, "png")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void NamedPasteboard::clearImages()
{
    QFile::remove(imagePath());
}
