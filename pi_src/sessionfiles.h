#pragma once
// The engine's files between runs, by name and place: the stored edit ("rawstored.bin")
// and the opened photo's raw pixels ("original.bin"), both in the platform's private
// session folder. No GL here: the interface asks before any engine or context exists,
// and the platform object is not created for it.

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

// Puts a captured session (MirovaSystem::captureInstance) in place as "rawstored.bin": a new
// file beside it, written whole and synced, then renamed over it, so that a kill at any
// moment leaves the previous session or this one. Safe on any thread; writes are taken one
// at a time and a capture older than the one in place is not written. 0 on success (or
// when skipped), else the errno that stopped it; the previous session is then kept.
int writeStoredSession(const std::vector<uint8_t>& bytes, uint64_t serial);

// Whether a stored edit waits to be continued: its file is there with its flag set. A file
// too short to hold the flag is damaged and removed.
bool hasStoredSession();
// Whether the stored session holds an edit worth continuing; a photo that was only opened
// and left is stored too, but says so in its flag.
bool hasStoredEdit();

} // namespace sessionfiles
