#include "PrivateFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace privatefiles {

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// mkdir -p of the folders above path, each new one 0700. What is already there is left as
// it is: the checks are for the private folder itself. The error of the last folder that
// could not be made, or 0.
int makeParents(const std::string& path)
{
    int error = 0;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) error = errno;
    return error;
}

// Whether someone else can change the folder. A folder writable by its group counts as the
// user's alone when that group is the user's private one (same name and number as the
// user's own group, no other members): systems that give each user such a group make
// folders group-writable by default (umask 002).
bool othersCanWrite(const struct stat& st)
{
    if (st.st_mode & S_IWOTH) return true;
    if (!(st.st_mode & S_IWGRP)) return false;
    if (st.st_gid != ::getegid()) return true;
    const passwd* user = ::getpwuid(::geteuid());
    const group* own = ::getgrgid(st.st_gid);
    return !user || !own || std::strcmp(user->pw_name, own->gr_name) != 0 || (own->gr_mem && own->gr_mem[0]);
}

} // namespace

PrivateDirectory::PrivateDirectory(const std::string& dir) : path_(withoutTrailingSlashes(dir))
{
    if (path_.empty()) {
        error_ = "no folder was given";
        return;
    }
    const int parentError = makeParents(path_);
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
        // A parent that could not be made says why better than its missing child does.
        errorNumber_ = errno == ENOENT && parentError ? parentError : errno;
        error_ = path_ + " cannot be made: " + std::strerror(errorNumber_);
        return;
    }
    // The folder itself, never what a link in its place points to; from here on only the
    // descriptor is used, so nothing can be swapped in after the check.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        struct stat link {};
        if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) error_ = path_ + " is a link";
        else if (why == ENOTDIR) error_ = path_ + " is not a folder";
        else {
            errorNumber_ = why;
            error_ = path_ + " cannot be opened: " + std::strerror(why);
        }
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) error_ = path_ + " is not a folder";
    else if (st.st_uid != ::geteuid()) error_ = path_ + " belongs to another user";
    else if (othersCanWrite(st)) error_ = path_ + " can be changed by other users";
    if (!error_.empty()) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

PrivateDirectory::~PrivateDirectory()
{
    if (fd_ >= 0) ::close(fd_);
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)), error_(std::move(other.error_)), errorNumber_(other.errorNumber_), fd_(other.fd_)
{
    other.fd_ = -1;
}

bool makePrivateDirectory(const std::string& dir, std::string* why)
{
    PrivateDirectory folder(dir);
    if (why) *why = folder.error();
    return folder.isOpen();
}

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

PrivateFileWriter::PrivateFileWriter(const std::string& path) : dir_(folderOf(path)), name_(nameOf(path))
{
    if (!dir_.isOpen()) {
        error_ = dir_.error();
        return;
    }
    if (name_.empty() || name_ == "." || name_ == "..") {
        error_ = "no file name was given";
        return;
    }
    // ".<name>.<random>.part" beside the final name: on the same disk, so the rename is
    // atomic, and hidden.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
        partName_ = "." + name_ + "." + suffix + ".part";
        fd_ = ::openat(dir_.fd(), partName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int why = errno;
        partName_.clear();
        fail("cannot be created", why);
        return;
    }
    // The mode asked for is narrowed by the umask, never widened; make sure it is 0600 (the
    // file is ours: it was just made).
    ::fchmod(fd_, 0600);
}

PrivateFileWriter::~PrivateFileWriter() { discard(); }

bool PrivateFileWriter::fail(const std::string& what, int error)
{
    if (error_.empty()) error_ = dir_.path() + "/" + name_ + " " + what + ": " + std::strerror(error);
    discard();
    return false;
}

void PrivateFileWriter::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!partName_.empty()) ::unlinkat(dir_.fd(), partName_.c_str(), 0);
    partName_.clear();
}

bool PrivateFileWriter::write(const void* data, size_t size)
{
    if (fd_ < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail("cannot be written", written < 0 ? errno : ENOSPC);
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool PrivateFileWriter::commit()
{
    if (fd_ < 0) return false;
    if (::fsync(fd_) != 0) return fail("cannot be written", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot be written", errno);
    // rename replaces whatever is at the name, a link included, and follows nothing.
    if (::renameat(dir_.fd(), partName_.c_str(), dir_.fd(), name_.c_str()) != 0) return fail("cannot be named", errno);
    partName_.clear();
    return true;
}

bool writePrivateFile(const std::string& path, const void* data, size_t size, std::string* why)
{
    PrivateFileWriter file(path);
    const bool ok = file.write(data, size) && file.commit();
    if (why) *why = file.error();
    return ok;
}

} // namespace privatefiles
