/*
 * Opens files as C handles with checks on what the path names, and wraps such a handle in a
 * stream. openRegularFile opens bundle-resolved paths read-only and accepts only regular files.
 * createPrivateFile makes a new owner-only file. STDFileStream owns the handle, refuses operations
 * that don't match its mode, and records any short or failed write. close reports that record.
 */
#include "tstream.h"

#include "AppPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* openRegularFile(const char* path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    // Bundle paths ("assets/...") are read from the bundle, wherever the program started.
    const std::string resolved = apppaths::inBundle(path);
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // errno is left as open set it.
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is turned back on once the file is known to be regular, so later reads behave
    // normally.
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "rb");
    // The descriptor is closed here, since no FILE took ownership of it.
    if (!file) ::close(fd);
    return file;
}

FILE* createPrivateFile(const char* path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    // O_EXCL with O_CREAT fails when anything already exists at path, and O_NOFOLLOW refuses a
    // final symbolic link.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

STDFileStream::~STDFileStream() { close(); }

int32_t STDFileStream::read(void* buffer, int32_t n)
{
    if (!file_ || !readMode_ || n <= 0) return 0;
    // Returns fewer than n bytes at end of file or on error; callers compare the count.
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(n), file_));
}

int32_t STDFileStream::write(const void* data, int32_t n)
{
    if (!file_ || readMode_ || n <= 0) return 0;
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(n), file_);
    // A short write is remembered so that close can report it even if later writes succeed.
    if (written != static_cast<size_t>(n)) writeError_ = true;
    return static_cast<int32_t>(written);
}

void STDFileStream::writeByte(uint8_t byte) { write(&byte, 1); }

void STDFileStream::writeString(const char* text)
{
    if (!file_ || readMode_ || !text) return;
    if (std::fputs(text, file_) < 0) writeError_ = true;
}

int64_t STDFileStream::size()
{
    if (!file_) return 0;
    std::fseek(file_, 0, SEEK_END);
    const long length = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    // A failed ftell reports the size as 0.
    return length < 0 ? 0 : length;
}

bool STDFileStream::close()
{
    // Closing twice gives the same answer as the first close.
    if (!file_) return !writeError_;
    if (!readMode_ && std::fflush(file_) != 0) writeError_ = true;
    // A failure on closing a read-mode file is ignored, because nothing written could be lost.
    if (std::fclose(file_) != 0 && !readMode_) writeError_ = true;
    file_ = nullptr;
    return !writeError_;
}
