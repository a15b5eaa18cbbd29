#include "KSMappedMutableData.h"

#include <algorithm>
#include <vector>

#include "LXPSDLog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

KSMappedMutableData::KSMappedMutableData(const std::string& path, uint64_t maxSize)
    : maxSize_(maxSize), tempPath_(path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail(errno);
        return;
    }
    // Made afresh: a file or link put there after the unlink fails the open, never gets written.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail(errno);
        return;
    }
    // Locked while it is written: the next start removes a file left by a writer that was
    // killed, never one a running writer holds.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    void* mapping = ::mmap(nullptr, maxSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapping == MAP_FAILED) {
        fail(errno);
    } else {
        ptr_ = static_cast<uint8_t*>(mapping);
        ::madvise(ptr_, maxSize_, MADV_SEQUENTIAL);
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    lxLog("MappedData");
}

std::unique_ptr<KSMappedMutableData> KSMappedMutableData::dataWithMappedPath(const std::string& path)
{
    return std::make_unique<KSMappedMutableData>(path);
}

KSMappedMutableData::~KSMappedMutableData()
{
    close();
}

void KSMappedMutableData::fail(int error)
{
    if (errorNumber_ == 0) errorNumber_ = error ? error : EIO;
}

bool KSMappedMutableData::writeAt(uint64_t offset, const void* bytes, uint64_t count)
{
    if (failed() || fd_ < 0) {
        fail(EBADF);
        return false;
    }
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::pwrite(fd_, next, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return false;
        }
        if (written == 0) {
            fail(ENOSPC);
            return false;
        }
        next += written;
        offset += static_cast<uint64_t>(written);
        count -= static_cast<uint64_t>(written);
    }
    return true;
}

void KSMappedMutableData::appendBytes(const void* bytes, uint64_t count)
{
    if (count == 0) return;
    if (writeAt(length_, bytes, count)) length_ += count;
}

void KSMappedMutableData::setLength(uint64_t length)
{
    if (length > length_) {
        const uint8_t zero = 0;
        if (!writeAt(length - 1, &zero, 1)) return;
    }
    length_ = length;
}

void KSMappedMutableData::replaceBytesInRange(uint64_t location, uint64_t count, const void* bytes)
{
    if (location + count > length_) {
        fail(EINVAL);
        return;
    }
    writeAt(location, bytes, count);
}

void KSMappedMutableData::releaseRange(uint64_t location, uint64_t count)
{
    if (fd_ < 0 || count == 0) return;
    // The written pages leave this process: they stay in the page cache (the mapping is
    // shared with the file) but no longer count towards its resident memory. Only whole
    // pages within the range: a page shared with the bytes after it is written again.
    // Write-back is left to the system: started here, on a busy disk it made the next
    // append wait for the disk (up to a second in a document).
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t first = (location + page - 1) / page * page;
    const uint64_t end = std::min<uint64_t>(location + count, maxSize_) / page * page;
    if (ptr_ && end > first) ::madvise(ptr_ + first, end - first, MADV_DONTNEED);
}

void KSMappedMutableData::beginAside(uint64_t room)
{
    asideStart_ = length_ + room;
    asideLength_ = 0;
}

uint64_t KSMappedMutableData::putAside(const void* bytes, uint64_t count)
{
    const uint64_t at = asideLength_;
    if (count > 0 && writeAt(asideStart_ + at, bytes, count)) asideLength_ += count;
    return at;
}

void KSMappedMutableData::appendAside(uint64_t at, uint64_t count)
{
    if (at + count > asideLength_ || length_ + count > asideStart_ + at) {
        // Not put aside, or the data grew past the room it was given into them.
        fail(EINVAL);
        return;
    }
    // Through a small buffer: the file's pages are the system's, not this process's.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)));
    while (count > 0 && !failed()) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        const ssize_t got = ::pread(fd_, buffer.data(), chunk, static_cast<off_t>(asideStart_ + at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            fail(got < 0 ? errno : EIO);
            return;
        }
        appendBytes(buffer.data(), static_cast<uint64_t>(got));
        at += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
    }
}

void KSMappedMutableData::clearAside() { asideLength_ = 0; }

void KSMappedMutableData::close()
{
    if (ptr_) {
        if (::munmap(ptr_, maxSize_) != 0) fail(errno);
        ptr_ = nullptr;
    }
    if (fd_ >= 0) {
        if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) fail(errno);
        if (::close(fd_) != 0) fail(errno);
        fd_ = -1;
    }
}

bool KSMappedMutableData::writeToFile(const std::string& path, bool /*atomically*/)
{
    close();
    if (!failed() && path != tempPath_ && ::rename(tempPath_.c_str(), path.c_str()) != 0) fail(errno);
    if (failed()) {
        ::unlink(tempPath_.c_str());
        return false;
    }
    return true;
}

void KSMappedMutableData::discard()
{
    close();
    ::unlink(tempPath_.c_str());
}
