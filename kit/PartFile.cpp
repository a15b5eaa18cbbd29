#include "kit/PartFile.h"

#include "kit/FileProblem.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

PartFile::PartFile(const QString& folder, const QString& prefix, const QString& suffix)
{
    if ((error_ = injectedFault(folder)) != 0) return;
    const QByteArray suffixBytes = QFile::encodeName(suffix);
    QByteArray name = QFile::encodeName(QDir(folder).filePath(prefix)) + "XXXXXX" + suffixBytes;
    const int fd = ::mkostemps(name.data(), int(suffixBytes.size()), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // The lock lives on this descriptor: the writer's own opening may close when it likes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        ::unlink(name.constData());
        ::close(fd);
        return;
    }
    lockFd_ = fd;
    path_ = QFile::decodeName(name);
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly)) {
        error_ = EIO;
        ::unlink(name.constData());
        ::close(lockFd_);
        lockFd_ = -1;
        path_.clear();
    }
}

PartFile::~PartFile()
{
    if (lockFd_ < 0) return;
    file_.close();
    // Still under its own name (not renamed away): removed. The name is checked to be this
    // file, so that nothing else put there meanwhile goes.
    struct stat held {};
    struct stat named {};
    const QByteArray name = QFile::encodeName(path_);
    if (::fstat(lockFd_, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(name.constData());
    ::close(lockFd_);
}

QRegularExpression PartFile::namePattern(const QString& prefix, const QString& suffix)
{
    return QRegularExpression("^" + QRegularExpression::escape(prefix) + "[A-Za-z0-9]{6}" +
                              QRegularExpression::escape(suffix) + "$");
}

int removeLeftovers(const QString& folder, const QRegularExpression& pattern)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!pattern.match(entry).hasMatch()) continue;
        const QByteArray name = QFile::encodeName(dir.filePath(entry));
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;   // a link, or gone
        struct stat opened {};
        struct stat named {};
        // Held by a running writer: its own.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::lstat(name.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && ::unlink(name.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace kit
