#pragma once
// The folders and files that hold the user's secrets and the program's state (cloud tokens,
// the running instance's socket, stored state), made so that no other local user can read,
// replace or redirect them. Plain C++ (no Qt): the engine's platform uses it too.
//
// A private folder is a real directory (never a link, whatever it points to), owned by this
// user, that no one else can write to (its group may, when that group is the user's own
// private group and holds no one else). One that is missing is created 0700 (missing parents
// too); one that is there is checked through a descriptor opened with O_NOFOLLOW and
// refused when it fails, never repaired: the program changes the mode of nothing it did not
// make.
//
// A private file is written whole or not at all: the bytes go to a new file created 0600
// with O_EXCL | O_NOFOLLOW in the checked folder (through that folder's descriptor), which
// is then renamed over the name. A link planted at the name is replaced, never followed.
#include <cstddef>
#include <string>

namespace privatefiles {

// An open, checked private folder.
class PrivateDirectory {
public:
    // Opens dir, creating it (and its missing parents) 0700 when it is not there. When it
    // cannot be used, isOpen() is false and error() says why.
    explicit PrivateDirectory(const std::string& dir);
    ~PrivateDirectory();
    PrivateDirectory(PrivateDirectory&& other) noexcept;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(PrivateDirectory&&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // "<path> belongs to another user", "... is a link", ...; empty when open.
    const std::string& error() const { return error_; }
    // The system's error number when the folder could not be made or opened (ENOSPC,
    // EROFS, ...); 0 when it is open, and when it was refused for not being private (a link,
    // not a folder, another user's, one others can change).
    int errorNumber() const { return errorNumber_; }

private:
    std::string path_;
    std::string error_;
    int errorNumber_ = 0;
    int fd_ = -1;
};

// Whether dir is (or has now been made) a private folder; *why says why not.
bool makePrivateDirectory(const std::string& dir, std::string* why = nullptr);

// One private file being written. Nothing is at the final name until commit() succeeds;
// an unfinished file is removed when the writer goes.
class PrivateFileWriter {
public:
    explicit PrivateFileWriter(const std::string& path);
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool write(const void* data, size_t size);
    // Flushes the file to the disk and renames it over the final name.
    bool commit();
    // Why the file could not be written; empty while all went well.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what, int error);
    void discard();

    PrivateDirectory dir_;
    std::string name_;        // the final name within the folder
    std::string partName_;    // the unfinished file's name within the folder
    std::string error_;
    int fd_ = -1;
};

// The whole file at once; false (with *why) when nothing was replaced.
bool writePrivateFile(const std::string& path, const void* data, size_t size, std::string* why = nullptr);
inline bool writePrivateFile(const std::string& path, const std::string& bytes, std::string* why = nullptr)
{
    return writePrivateFile(path, bytes.data(), bytes.size(), why);
}

} // namespace privatefiles
