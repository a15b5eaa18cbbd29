#include "CloudDriveFolder.h"
#include "AppPaths.h"

#include "kit/Dispatch.h"
#include "kit/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

QString CloudDriveFolder::configuredRoot()
{
    const QString fromDefaults = kit::UserDefaults::standard().objectForKey(kDefaultsKey).toString();
    if (!fromDefaults.isEmpty()) return fromDefaults;
    return QString::fromStdString(apppaths::setting(kEnvironmentVariable));
}

QString CloudDriveFolder::documentsFolderSync()
{
    const QString root = configuredRoot();
    if (root.isEmpty() || !QFileInfo(root).isDir()) return {};
    const QString documents = QDir(root).filePath("Documents");
    if (!QFileInfo::exists(documents) && !QDir().mkpath(documents)) return {};
    return QFileInfo(documents).isDir() ? documents : QString();
}

void CloudDriveFolder::rootDirectory(std::function<void(const QString&)> completion, QObject* guard)
{
    kit::dispatchBackground(kit::QueuePriority::Default, [completion = std::move(completion), guard] {
        const QString documents = documentsFolderSync();
        kit::dispatchMain([completion, documents] { completion(documents); }, guard);
    });
}

namespace {
// Renames without replacing: link() fails with EEXIST when the destination is there.
bool renameNoReplace(const QString& from, const QString& to, int* err)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::link(a.constData(), b.constData()) != 0) {
        *err = errno;
        return false;
    }
    ::unlink(a.constData());
    return true;
}
} // namespace

bool CloudDriveFolder::moveIntoFolder(const QString& source, const QString& destination, QString* errorText)
{
    auto failWith = [errorText](const QString& text) {
        if (errorText) *errorText = text;
        return false;
    };
    if (!QFileInfo(source).isFile()) return failWith(QObject::tr("The document is missing: %1").arg(source));
    if (QFileInfo::exists(destination))
        return failWith(QObject::tr("A file named %1 is already in the cloud folder").arg(QFileInfo(destination).fileName()));

    int err = 0;
    if (renameNoReplace(source, destination, &err)) return true;
    if (err == EEXIST)
        return failWith(QObject::tr("A file named %1 is already in the cloud folder").arg(QFileInfo(destination).fileName()));
    if (err != EXDEV && err != EPERM && err != EMLINK && err != ENOTSUP)
        return failWith(QObject::tr("Could not move the document: %1").arg(QString::fromLocal8Bit(strerror(err))));

    // Another file system (or one without hard links): copy beside the destination first.
    const QString partial = destination + "." + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + ".partial";
    if (!QFile::copy(source, partial)) {
        QFile::remove(partial);
        return failWith(QObject::tr("Could not copy the document into the cloud folder"));
    }
    if (QFileInfo(partial).size() != QFileInfo(source).size()) {
        QFile::remove(partial);
        return failWith(QObject::tr("The copy in the cloud folder is incomplete"));
    }
    if (!renameNoReplace(partial, destination, &err)) {
        QFile::remove(partial);
        return failWith(err == EEXIST
                            ? QObject::tr("A file named %1 is already in the cloud folder").arg(QFileInfo(destination).fileName())
                            : QObject::tr("Could not move the document: %1").arg(QString::fromLocal8Bit(strerror(err))));
    }
    QFile::remove(source);
    return true;
}
