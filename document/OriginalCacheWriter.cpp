/*
 * Writes pixel rows into a temporary file that mkstemp creates beside the target, then flushes,
 * fsyncs, closes it and checks its size before handing its name back; only commitOriginalCache
 * renames it over the target. Each failure path removes the temporary file and reports a message
 * and an errno through fail. writeOriginalCache runs both steps in turn, and originalCacheMatches
 * applies the same size rule to a file already on disk.
 */
#include "OriginalCacheWriter.h"

#include "rgbaimage.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Always returns false, so a caller can return it directly; the message and code are written only
// when their pointers are given.
bool fail(std::string* error, const std::string& message, int* code = nullptr, int errorCode = 0)
{
    if (error) *error = message;
    if (code) *code = errorCode;
    return false;
}

std::string reason(const char* what, const std::string& path)
{
    // Reads errno when called, so callers that still have to close or remove something take the
    // message and errno first.
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The file's size, or -1 when it cannot be examined.
int64_t fileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    return int64_t(info.st_size);
}

} // namespace

bool writeOriginalCachePart(const RgbaImage& pixels, const std::string& path, std::string* partPath,
                            std::string* error, int* code)
{
    if (pixels.empty() || pixels.width() <= 0 || pixels.height() <= 0)
        return fail(error, "no pixels to write to " + path);
    if (path.empty()) return fail(error, "there is no private session folder to write to", code, ENOENT);

    // Putting the temporary file in the target's folder keeps the later rename within one file
    // system; mkstemp replaces the six X's with a unique suffix, so concurrent writes never share
    // a temporary file.
    std::string pattern = path + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a mutable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return fail(error, reason("cannot create a temporary file for", path), code, errno);
    const std::string partial(name.data());
    // If fdopen fails, the descriptor is still ours and must be closed, and errno is saved before
    // close and remove can change it.
    FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        const int failure = errno;
        const std::string message = reason("cannot open", partial);
        close(descriptor);
        std::remove(partial.c_str());
        return fail(error, message, code, failure);
    }

    // Four bytes per pixel, so a row 4000 wide is 16000 bytes; the loop stops at the first short
    // write.
    const size_t rowBytes = size_t(pixels.width()) * 4;
    bool written = true;
    for (int y = 0; y < pixels.height() && written; ++y)
        written = std::fwrite(pixels.row(y), 1, rowBytes, file) == rowBytes;
    // Only the first failure's errno is kept; later sync or close errors fill it only when none
    // was recorded.
    int failure = written ? 0 : errno;
    const std::string writeError = written ? std::string() : reason("cannot write", partial);
    // On disk before it is put in place.
    const bool synced = !written || (std::fflush(file) == 0 && ::fsync(fileno(file)) == 0);
    if (!synced && !failure) failure = errno;
    const bool closed = std::fclose(file) == 0;
    if (!closed && !failure) failure = errno;
    if (!written || !synced || !closed) {
        // A write failure's message comes first; a failed sync is reported as "cannot close".
        const std::string message = !written ? writeError : reason("cannot close", partial);
        std::remove(partial.c_str());
        return fail(error, message, code, failure);
    }

    // For 4000 x 3000 pixels, 48,000,000 bytes are expected; a file that cannot be examined gives
    // -1 and fails here too, reported as EIO.
    const int64_t expected = int64_t(rowBytes) * pixels.height();
    const int64_t actual = fileSize(partial);
    if (actual != expected) {
        std::remove(partial.c_str());
        return fail(error, partial + " holds " + std::to_string(actual) + " bytes instead of " +
                               std::to_string(expected), code, EIO);
    }
    if (partPath) *partPath = partial;
    return true;
}

bool commitOriginalCache(const std::string& partPath, const std::string& path, std::string* error, int* code)
{
    // rename replaces any file already at path in one step, so readers find either the old file or
    // the complete new one.
    if (std::rename(partPath.c_str(), path.c_str()) == 0) return true;
    const int failure = errno;
    const std::string message = reason("cannot rename", partPath);
    std::remove(partPath.c_str());
    return fail(error, message, code, failure);
}

void discardOriginalCachePart(const std::string& partPath)
{
    if (!partPath.empty()) std::remove(partPath.c_str());
}

bool writeOriginalCache(const RgbaImage& pixels, const std::string& path, std::string* error)
{
    std::string part;
    return writeOriginalCachePart(pixels, path, &part, error) && commitOriginalCache(part, path, error);
}

bool originalCacheMatches(const std::string& path, int width, int height)
{
    return width > 0 && height > 0 && fileSize(path) == int64_t(width) * height * 4;
}
