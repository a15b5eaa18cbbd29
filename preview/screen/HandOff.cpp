#include "HandOff.h"

#include "AppPaths.h"
#include "FinishedPhotoFile.h"
#include "PhotoMetadata.h"
#include "KSDialog.h"
#include "kit/Assets.h"
#include "kit/FileProblem.h"
#include "kit/PartFile.h"
#include "kit/LogCategories.h"
#include "PhotoDocument.h"
#include "PrivateFiles.h"

#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString handOffPath(const char* fileName)
{
    return PhotoDocument::temporaryPath(fileName);
}

bool writeHandOffPng(const QImage& image, const QString& path, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    QImage tagged = image;
    tagged.setColorSpace(QColorSpace::fromIccProfile(PhotoMetadata::sRGBProfile()));
    QSaveFile file(path);
    errno = 0;
    const int fault = kit::injectedFault(folder);
    if (!fault && file.open(QIODevice::WriteOnly) && tagged.save(&file, "PNG") && file.commit()) return true;
    const int cause = fault ? fault : errno;
    qCDebug(lcPreview).noquote() << "Could not write" << path << ":" << file.errorString();
    if (error) *error = kit::writeProblem(folder, cause ? cause : EIO);
    return false;
}

QString handOffFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(apppaths::cacheDirectory())) + "/open-in";
}

QString writeHandOffJpeg(const QImage& image, const QVariantMap& metadata, QString* error)
{
    const QString folder = handOffFolder();
    // What failed is said in the person's words; the details go to the log.
    auto failWith = [error](const QString& problem, const QString& detail) {
        qCDebug(lcPreview).noquote() << "Could not write the photo for another application:" << detail;
        if (error) *error = problem;
        return QString();
    };
    auto fail = [&folder, &failWith](int cause, const QString& detail) {
        return failWith(kit::writeProblem(folder, cause ? cause : EIO), detail);
    };
    // The folder is made private, or checked to be, through its descriptor: a link or a
    // folder others can change at its name is refused, never followed or repaired.
    if (const int fault = kit::injectedFault(folder)) return fail(fault, "cannot create the folder " + folder);
    const privatefiles::PrivateDirectory checked(QFile::encodeName(folder).toStdString());
    if (!checked.isOpen()) {
        const QString why = QFile::decodeName(QByteArray::fromStdString(checked.error()));
        if (checked.errorNumber()) return fail(checked.errorNumber(), why);
        return failWith(kit::notPrivateProblem(folder), why);
    }
    // What was handed over earlier has long been read by the application it went to.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& old : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (old.lastModified() < dayAgo) QFile::remove(old.absoluteFilePath());

    const QString stem =
        FinishedPhotoFile::stem(metadata.value(PhotoMetadata::kSourceName).toString(), QDateTime::currentDateTime());
    const QString path = folder + "/" + FinishedPhotoFile::fileName(stem, 1);
    kit::PartFile part(folder, ".handing-", ".jpg");
    if (!part.isOpen()) return fail(part.error(), "cannot create a file in " + folder);
    QString why;
    errno = 0;
    if (!FinishedPhotoFile::writeJpeg(image, metadata, part.file(), &why)) return fail(errno, why);
    if (::rename(QFile::encodeName(part.path()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno, "cannot name the file " + path);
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
