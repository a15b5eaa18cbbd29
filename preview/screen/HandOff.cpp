#include "HandOff.h"

#include "AppPaths.h"
#include "FinishedPhotoFile.h"
#include "PhotoMetadata.h"
#include "KSDialog.h"
#include "kit/Assets.h"
#include "kit/LogCategories.h"
#include "PhotoDocument.h"

#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

QString handOffPath(const char* fileName)
{
    return PhotoDocument::temporaryPath(fileName);
}

bool writeHandOffPng(const QImage& image, const QString& path)
{
    QImage tagged = image;
    tagged.setColorSpace(QColorSpace::fromIccProfile(PhotoMetadata::sRGBProfile()));
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && tagged.save(&file, "PNG") && file.commit();
}

QString handOffFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(apppaths::cacheDirectory())) + "/open-in";
}

QString writeHandOffJpeg(const QImage& image, const QVariantMap& metadata, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
    const QString folder = handOffFolder();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return fail("cannot create the folder " + folder);
    // What was handed over earlier has long been read by the application it went to.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& old : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (old.lastModified() < dayAgo) QFile::remove(old.absoluteFilePath());

    const QString stem =
        FinishedPhotoFile::stem(metadata.value(PhotoMetadata::kSourceName).toString(), QDateTime::currentDateTime());
    const QString path = folder + "/" + FinishedPhotoFile::fileName(stem, 1);
    QTemporaryFile part(folder + "/.handing-XXXXXX.jpg");
    if (!part.open()) return fail("cannot create a file in " + folder + ": " + part.errorString());
    QString why;
    if (!FinishedPhotoFile::writeJpeg(image, metadata, part, &why)) return fail(why);
    if (::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail("cannot name the file " + path + ": " + QString::fromLocal8Bit(strerror(errno)));
    part.setAutoRemove(false);
    return path;
}

void MessageSlot::show(const QString& text, QGraphicsItem* view)
{
    // What the person reads is in the log too (the cause, where known, was logged before).
    qCWarning(lcPreview).noquote() << text;
    if (dialog_ && !dialog_->isClosing()) return;
    dialog_ = (new KSDialog)->showWithText(text, [] {}, KSDialog::Callback(), view);
}

void MessageSlot::offer(const QString& text, const QString& actionTitle, std::function<void()> action,
                        QGraphicsItem* view)
{
    if (dialog_ && !dialog_->isClosing()) return;
    dialog_ = (new KSDialog)->showWithText(text, std::move(action), [] {}, view);
    dialog_->setActionText(actionTitle);
}

QString savedPlaceName(const QUrl& asset)
{
    if (!asset.isLocalFile()) return kit::localized("the Lumetta album");
    const QString folder = QFileInfo(asset.toLocalFile()).absolutePath();
    const QString home = QDir::homePath();
    // Inside the home folder the way from there is what a person recognises.
    if (folder.startsWith(home + "/")) return QDir(home).relativeFilePath(folder);
    return QDir::toNativeSeparators(folder);
}
