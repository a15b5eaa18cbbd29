#pragma once
// The engine's files between runs, by name and place: the stored edit ("rawstored.bin")
// and the opened photo's raw pixels ("original.bin"), both in the platform's private
// temporary folder. No GL here: the interface asks before any engine or context exists,
// and the platform object is not created for it.

#include <string>

namespace sessionfiles {

inline constexpr const char* kStoredSession = "rawstored.bin";
inline constexpr const char* kOriginalCache = "original.bin";

// A file of the temporary folder: the platform object's when there is one, else the
// folder the platform will use. Empty when there is no private folder.
std::string path(const char* name);
inline std::string storedSessionPath() { return path(kStoredSession); }
inline std::string originalCachePath() { return path(kOriginalCache); }

// Whether a stored edit waits to be continued: its file is there with its flag set. A file
// too short to hold the flag is damaged and removed.
bool hasStoredSession();
// Whether the stored session holds an edit worth continuing; a photo that was only opened
// and left is stored too, but says so in its flag.
bool hasStoredEdit();

} // namespace sessionfiles
