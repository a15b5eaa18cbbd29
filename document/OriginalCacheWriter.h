#pragma once
// Writes the opened photo's pixels as "original.bin": R, G, B, A bytes with premultiplied
// alpha, width x height x 4, rows from the top, no header.
//
// The file at the path is only ever absent or complete. The bytes go to a private
// temporary file beside it (writeOriginalCachePart, safe on any thread), which is closed
// and checked to hold exactly width x height x 4 bytes; commitOriginalCache then renames
// it into place. The owner commits only the write of the photo it still shows, so a late
// write for an earlier photo never replaces a newer one.

#include <string>

class RgbaImage;

// False, with the reason in *error (and its errno in *code, when given), when the bytes
// could not be written and checked; no file is left behind then. On success *partPath
// names the finished temporary file.
bool writeOriginalCachePart(const RgbaImage& pixels, const std::string& path, std::string* partPath,
                            std::string* error, int* code = nullptr);
// Renames a finished temporary file to path. False, with the reason, when it cannot.
bool commitOriginalCache(const std::string& partPath, const std::string& path, std::string* error,
                         int* code = nullptr);
// Removes a finished temporary file that is no longer wanted.
void discardOriginalCachePart(const std::string& partPath);

// Both steps at once.
bool writeOriginalCache(const RgbaImage& pixels, const std::string& path, std::string* error);

// True when the file at path holds exactly width x height x 4 bytes.
bool originalCacheMatches(const std::string& path, int width, int height);
