#include "NamedPasteboard.h"
#include "KSPasteboard.h"
#include "PhotoSideLimit.h"
#include "PrivateFiles.h"
#include "kit/LogCategories.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
QString& directoryOverride()
{
    static QString dir;
    return dir;
}

// The folder (made 0700 with missing parents when it is not there) when it is private to
// the user: a real folder of theirs that no one else can write to.
bool makePrivateFolder(const QString& path)
{
    std::string why;
    if (privatefiles::makePrivateDirectory(QFile::encodeName(path).toStdString(), &why)) return true;
    qCWarning(lcSharing, "The hand-over pasteboard cannot be kept: %s", why.c_str());
    return false;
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
    // Written whole or not at all, owner-only, never through a link: a reader never sees
    // half an image.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "png")) return false;
    std::string why;
    if (privatefiles::writePrivateFile(QFile::encodeName(imagePath()).toStdString(), png.constData(), size_t(png.size()), &why))
        return true;
    qCWarning(lcSharing, "The hand-over image cannot be kept: %s", why.c_str());
    return false;
}

void NamedPasteboard::clearImages()
{
    QFile::remove(imagePath());
}
