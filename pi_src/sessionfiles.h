#pragma once
// The engine's files between runs, by name and place: the stored edit ("rawstored.bin")
// and the opened photo's raw pixels ("original.bin"), both in the platform's private
// session folder. No GL here: the interface asks before any engine or context exists,
// and the platform object is not created for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sessionfiles {

inline constexpr const char* kStoredSession = "rawstored.bin";
inline constexpr const char* kOriginalCache = "original.bin";

// A file of the temporary folder: the platform object's when there is one, else the
// folder the platform will use. Empty when there is no private folder.
std::string path(const char* name);
inline std::string storedSessionPath() { return path(kStoredSession); }
inline std::string originalCachePath() { return path(kOriginalCache); }

// The session folder (made private on first use), and why it cannot be used: an errno
// (0 when it can; EPERM when it is not private). Looked at again until it can be used.
std::string folder();
int folderError();

// Removes what a write cut short by a kill left in the session folder (at start, while no
// other instance runs).
void removeLeftovers();

// A session stored a part at a time, as it is read: the parts go into a new file beside
// "rawstored.bin" ("rawstored.bin.partial"), and finish() syncs it and renames it over the
// stored one, so that a kill at any moment leaves the previous session or this one. A file
// that is not finished (a failure, a store given up) is removed with the object. One such file
// is open at a time in the process: a second waits in its constructor until the first is
// gone, so a thread must end its own store before it begins another. Its calls may come from
// any thread, one at a time.
class StoredSessionFile {
public:
    StoredSessionFile();
    ~StoredSessionFile();
    StoredSessionFile(const StoredSessionFile&) = delete;
    StoredSessionFile& operator=(const StoredSessionFile&) = delete;

    // Writes the next part: 0, or the errno that stopped the store (the new file is then
    // removed and every later call answers the same errno).
    int append(const uint8_t* data, size_t size);
    // Puts the file in place as the session of this serial (MirovaSystem::SessionCapture's):
    // one older than the session in place is not put over it (0, nothing changed). 0, or the
    // errno that stopped it; the previous session is then kept.
    int finish(uint64_t serial);

private:
    int fail(int error);
    std::string path_;
    std::string partial_;
    int fd_ = -1;
    int error_ = 0;
    bool finished_ = false;
};

// Puts a whole captured session (MirovaSystem::captureInstance) in place as "rawstored.bin"
// through a StoredSessionFile. 0 on success (or when skipped), else the errno that stopped it.
int writeStoredSession(const std::vector<uint8_t>& bytes, uint64_t serial);

// Whether a stored edit waits to be continued: its file is there with its flag set. A file
// too short to hold the flag is damaged and removed.
bool hasStoredSession();
// Whether the stored session holds an edit worth continuing; a photo that was only opened
// and left is stored too, but says so in its flag.
bool hasStoredEdit();

} // namespace sessionfiles
