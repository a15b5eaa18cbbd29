/*
 * Reads the ICC profile embedded in JPEG, PNG, TIFF or WebP files through a bounds-checked Reader
 * over a caller's ReadAt, and converts decoded pixels in place to sRGB with LittleCMS. Each
 * conversion asks the process-wide TransformCache for a transform keyed by the profile bytes and
 * the input layout, so a repeated profile reuses one transform. A transform either marks the
 * profile as sRGB, holds a LittleCMS handle, or carries an error text. applyInPlace runs a handle
 * over the rows, in 64-row bands on a shared WorkQueue from 2^20 pixels up. CMYK conversion falls
 * back from the given profile to the default file, then to a plain formula.
 */
#include "colourprofile.h"

#include "WorkQueue.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace colourprofile {

const char* const kDefaultCmykProfilePath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

namespace {

// Writes the text only when the caller asked for a warning; a later call replaces an earlier text.
void say(std::string* warning, const std::string& text)
{
    if (warning) *warning = text;
}

// --- Transforms ----------------------------------------------------------------------------

struct ProfileCloser {
    // Deleter for the unique_ptr, so an opened or created profile is closed when its owner goes
    // out of scope, on every early return too.
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile openProfile(const uint8_t* icc, size_t size)
{
    // 132 bytes is the least a profile can be: its 128-byte header and the 4-byte tag count. The
    // upper bound also keeps the size within cmsUInt32Number.
    if (!icc || size < 132 || size > kMaxProfileBytes) return nullptr;
    return Profile(cmsOpenProfileFromMem(icc, cmsUInt32Number(size)));
}

// The profile's colour space signature, taken as a number: a damaged profile may hold any.
uint32_t colourSpaceOf(cmsHPROFILE profile)
{
    return uint32_t(cmsGetColorSpace(profile));
}

const char* spaceName(uint32_t space)
{
    // Maps the signatures named here; any other value, including whatever a damaged profile holds,
    // reads as "other".
    switch (space) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "GRAY";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    case cmsSigXYZData: return "XYZ";
    case cmsSigYCbCrData: return "YCbCr";
    default: return "other";
    }
}

// Whether an RGB profile is a matrix and curves describing sRGB: then converting changes
// nothing worth the time.
bool describesSrgb(cmsHPROFILE profile)
{
    // Only matrix-shaper RGB profiles are compared; a LUT-based RGB profile is always converted,
    // whatever it describes.
    if (!cmsIsMatrixShaper(profile) || colourSpaceOf(profile) != cmsSigRgbData) return false;
    // Built on the first call and kept for the program's life; C++ makes this initialisation
    // thread-safe.
    static const Profile srgb(cmsCreate_sRGBProfile());
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* mine = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), colorants[c]));
        if (!mine || !theirs) return false;
        // Each colorant's XYZ must lie within 0.002 of sRGB's in every coordinate.
        if (std::fabs(mine->X - theirs->X) > 0.002 || std::fabs(mine->Y - theirs->Y) > 0.002 ||
            std::fabs(mine->Z - theirs->Z) > 0.002)
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), curves[c]));
        if (!curve || !srgbCurve) return false;
        // The tone curves are compared at 65 evenly spaced inputs, 0, 1/64, ... 1; a difference
        // above 0.4 of one 8-bit step at any of them makes the profile count as not sRGB.
        for (int i = 0; i <= 64; ++i) {
            const float v = i / 64.0f;
            if (std::fabs(cmsEvalToneCurveFloat(curve, v) - cmsEvalToneCurveFloat(srgbCurve, v)) > 0.4f / 255)
                return false;
        }
    }
    return true;
}

// A transform from one profile (by its bytes) and pixel layout to sRGB R, G, B, A bytes.
struct Transform {
    // Owned by this Transform and deleted with it; callers holding the shared_ptr keep it alive
    // even after the cache has dropped its entry.
    cmsHTRANSFORM handle = nullptr;
    bool identity = false;   // the profile is sRGB: nothing to do
    std::string error;       // why there is no transform
    ~Transform()
    {
        if (handle) cmsDeleteTransform(handle);
    }
};

// Part of the cache key: one profile gives a different transform per input layout, and
// CmykInverted selects the reversed ink format.
enum class Input { Rgba, Cmyk, CmykInverted };

// The transforms made last, newest first.
class TransformCache {
public:
    // The key is every profile byte plus one byte for the input layout, found by linear search
    // over at most kKept entries. A hit moves to the front. A miss makes the transform under the
    // lock, so two threads asking for the same new profile make it once. Failed transforms are
    // cached as well, so a damaged profile is not reopened for every picture. Beyond eight entries
    // the least recently used is dropped.
    std::shared_ptr<const Transform> get(const uint8_t* icc, size_t size, Input input)
    {
        std::string key(reinterpret_cast<const char*>(icc), size);
        key.push_back(char(input));
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().second;
        }
        // Made while the mutex is held: other callers wait meanwhile, even those whose transform
        // is already cached.
        std::shared_ptr<const Transform> made = make(icc, size, input);
        entries_.emplace_front(std::move(key), made);
        if (entries_.size() > kKept) entries_.pop_back();
        return made;
    }

private:
    static constexpr size_t kKept = 8;

    // Decides by the profile's colour space and the requested input. RGBA input takes an RGB
    // profile (or marks it identity) or a grey one; CMYK input takes only a CMYK profile. Any
    // other pairing leaves format at zero and yields an error naming the profile's space, e.g.
    // "the colour profile is for Lab pictures".
    static std::shared_ptr<const Transform> make(const uint8_t* icc, size_t size, Input input)
    {
        auto transform = std::make_shared<Transform>();
        const Profile profile = openProfile(icc, size);
        if (!profile) {
            transform->error = "the colour profile is damaged (" + std::to_string(size) + " bytes)";
            return transform;
        }
        const uint32_t space = colourSpaceOf(profile.get());
        cmsUInt32Number format = 0;
        if (input == Input::Rgba) {
            if (space == cmsSigRgbData) {
                if (describesSrgb(profile.get())) {
                    transform->identity = true;
                    return transform;
                }
                format = TYPE_RGBA_8;
            } else if (space == cmsSigGrayData) {
                // R of R, G, B, A as the grey value; the other three bytes are passed over.
                format = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
            }
        } else if (space == cmsSigCmykData) {
            // TYPE_CMYK_8_REV reads each ink byte reversed, 255 meaning no ink.
            format = input == Input::CmykInverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
        }
        if (!format) {
            transform->error = std::string("the colour profile is for ") + spaceName(space) + " pictures";
            return transform;
        }
        // This sRGB profile is needed only to build the transform and is closed on return.
        const Profile srgb(cmsCreate_sRGBProfile());
        // The output's fourth byte (alpha) is not written: it keeps what the input had there.
        transform->handle =
            cmsCreateTransform(profile.get(), format, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
        if (!transform->handle) transform->error = "the colour profile cannot be used for a conversion";
        return transform;
    }

    std::mutex mutex_;
    std::list<std::pair<std::string, std::shared_ptr<const Transform>>> entries_;
};

TransformCache& transforms()
{
    static TransformCache cache;
    return cache;
}

// Runs the transform over the rows in place, in bands on the thread pool when the picture
// is large.
void applyInPlace(cmsHTRANSFORM transform, uint8_t* pixels, int width, int height, size_t rowBytes)
{
    constexpr int kBandRows = 64;
    constexpr int64_t kPixelsForWorkers = 1 << 20;
    // Band i covers rows 64i to 64i + 63, cut at the bottom: with height 100, band 1 starts at row
    // 64 and has 36 rows. Each band touches only its own rows, so bands can run on different
    // threads.
    auto band = [&](size_t index) {
        const int top = int(index) * kBandRows;
        const int rows = std::min(kBandRows, height - top);
        uint8_t* first = pixels + size_t(top) * rowBytes;
        // Input and output are the same memory with the same stride, so each row is overwritten by
        // its conversion.
        cmsDoTransformLineStride(transform, first, first, cmsUInt32Number(width), cmsUInt32Number(rows),
                                 cmsUInt32Number(rowBytes), cmsUInt32Number(rowBytes), 0, 0);
    };
    // Ceiling division: 100 rows give 2 bands, 128 give 2, 129 give 3.
    const size_t bands = size_t((height + kBandRows - 1) / kBandRows);
    // Below 2^20 pixels (1024 x 1024) the bands run here in order.
    if (int64_t(width) * height < kPixelsForWorkers) {
        for (size_t i = 0; i < bands; ++i) band(i);
        return;
    }
    // One pool for every call, created on the first large picture.
    static WorkQueue pool(WorkQueue::kOnePerCore);
    pool.forEach(bands, band);
}

// Reads the whole file in 64 KiB chunks; a missing or unreadable file gives an empty vector.
// Reading stops once the size has reached kMaxProfileBytes.
std::vector<uint8_t> readFile(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < kMaxProfileBytes)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

const std::vector<uint8_t>& defaultCmykProfile()
{
    // Read once, by the first CMYK picture that needs it. When the file is absent the vector is
    // empty, the transform lookup fails and the plain formula takes over.
    static const std::vector<uint8_t> bytes = readFile(kDefaultCmykProfilePath);
    return bytes;
}

} // namespace

bool convertToSrgb(uint8_t* rgba, int width, int height, size_t rowBytes, const uint8_t* icc, size_t iccSize,
                   std::string* warning)
{
    // Nothing to convert counts as success.
    if (!rgba || width <= 0 || height <= 0) return true;
    const std::shared_ptr<const Transform> transform = transforms().get(icc, iccSize, Input::Rgba);
    // The pixels are already sRGB and stay untouched.
    if (transform->identity) return true;
    if (!transform->handle) {
        say(warning, transform->error);
        return false;
    }
    applyInPlace(transform->handle, rgba, width, height, rowBytes);
    return true;
}

bool convertCmykToSrgb(uint8_t* pixels, int width, int height, size_t rowBytes, bool inverted, const uint8_t* icc,
                       size_t iccSize, std::string* warning)
{
    if (!pixels || width <= 0 || height <= 0) return true;
    const Input input = inverted ? Input::CmykInverted : Input::Cmyk;
    std::shared_ptr<const Transform> transform;
    // A profile that comes with the picture is tried first; if it cannot be used, the reason is
    // reported and the default profile tried.
    if (icc && iccSize) {
        transform = transforms().get(icc, iccSize, input);
        if (!transform->handle) say(warning, transform->error + "; the default CMYK profile is used");
    }
    if (!transform || !transform->handle) {
        const std::vector<uint8_t>& fallback = defaultCmykProfile();
        transform = transforms().get(fallback.data(), fallback.size(), input);
    }
    bool managed = true;
    if (transform->handle) {
        applyInPlace(transform->handle, pixels, width, height, rowBytes);
    } else {
        // No CMYK profile at all: the plain formula, ink taken away from white.
        say(warning, std::string("no CMYK profile could be read (") + kDefaultCmykProfilePath + ")");
        managed = false;
        // Each colour channel is the paper left by its ink, scaled by what black leaves, rounded:
        // cyan 255 with K 0 gives R 0, G 255, B 255; K 128 leaves 127, so no ink gives (255 x 127
        // + 127) / 255 = 127.
        for (int y = 0; y < height; ++y) {
            uint8_t* p = pixels + size_t(y) * rowBytes;
            for (int x = 0; x < width; ++x, p += 4) {
                unsigned ink[4];
                for (int c = 0; c < 4; ++c) ink[c] = inverted ? 255u - p[c] : p[c];
                const unsigned paper = 255 - ink[3];
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(((255 - ink[c]) * paper + 127) / 255);
            }
        }
    }
    // Alpha is written last for both paths: either way the fourth byte still holds the K ink.
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + size_t(y) * rowBytes + 3;
        for (int x = 0; x < width; ++x, p += 4) *p = 255;
    }
    // False tells the caller that the colours are only approximate.
    return managed;
}

std::string profileColourSpace(const uint8_t* icc, size_t iccSize)
{
    // Empty when LittleCMS cannot open the bytes, and for any fewer than 132 or more than
    // kMaxProfileBytes.
    const Profile profile = openProfile(icc, iccSize);
    return profile ? spaceName(colourSpaceOf(profile.get())) : std::string();
}

// --- Reading the profile from the file -----------------------------------------------------

namespace {

// Wraps a ReadAt with the file size, so that every read is checked against the end before the
// callback runs; a short read from the callback counts as failure. The ReadAt is held by reference
// and must outlive the Reader.
class Reader {
public:
    Reader(const ReadAt& read, uint64_t size) : read_(read), size_(size) {}
    uint64_t size() const { return size_; }

    bool bytes(uint64_t offset, void* out, size_t count) const
    {
        // A zero-byte read succeeds at any offset up to the end, without calling the callback.
        if (count == 0) return offset <= size_;
        // Written as count <= size - offset, so a huge offset plus count cannot wrap around.
        return offset <= size_ && count <= size_ - offset &&
               read_(offset, static_cast<uint8_t*>(out), count) == count;
    }
    bool u8(uint64_t offset, unsigned* out) const
    {
        uint8_t b;
        if (!bytes(offset, &b, 1)) return false;
        *out = b;
        return true;
    }
    // With bigEndian the first byte is the high one: bytes 01 02 give 0x0102, otherwise 0x0201.
    bool u16(uint64_t offset, bool bigEndian, unsigned* out) const
    {
        uint8_t b[2];
        if (!bytes(offset, b, 2)) return false;
        *out = bigEndian ? unsigned(b[0]) << 8 | b[1] : unsigned(b[1]) << 8 | b[0];
        return true;
    }
    bool u32(uint64_t offset, bool bigEndian, uint32_t* out) const
    {
        uint8_t b[4];
        if (!bytes(offset, b, 4)) return false;
        *out = bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        return true;
    }
    bool block(uint64_t offset, size_t count, std::vector<uint8_t>* out) const
    {
        // Counts over kMaxProfileBytes are refused before resizing, so a forged length cannot
        // cause a huge allocation.
        if (count > kMaxProfileBytes || offset > size_ || count > size_ - offset) return false;
        out->resize(count);
        return bytes(offset, out->data(), count);
    }

private:
    const ReadAt& read_;
    uint64_t size_;
};

const char* const kTooLarge = "the embedded colour profile is too large";

// JPEG: the profile is cut into APP2 segments "ICC_PROFILE\0", sequence number (from 1) and
// count, found before the first scan.
std::vector<uint8_t> fromJpeg(const Reader& in, std::string* warning)
{
    // The 12-byte identifier with its terminating zero, compared with memcmp.
    static const char kTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
    std::vector<std::vector<uint8_t>> parts;
    unsigned expected = 0;
    // Just past the SOI marker, which the caller has checked.
    uint64_t pos = 2;
    for (;;) {
        unsigned marker = 0;
        if (!in.u8(pos, &marker)) break;
        if (marker != 0xFF) {   // not a marker where one should be: stop looking
            break;
        }
        if (!in.u8(pos + 1, &marker)) break;
        if (marker == 0xFF) {   // fill byte
            ++pos;
            continue;
        }
        // SOI, TEM and the restart markers have no length field: only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;   // the picture data starts: no profile after it
        unsigned length = 0;
        // The length counts its own two bytes, so anything below 2 is damaged and ends the scan.
        if (!in.u16(pos + 2, true, &length) || length < 2) break;
        // An APP2 body must hold the 12-byte identifier and the sequence and count bytes; shorter
        // APP2 segments are passed over.
        if (marker == 0xE2 && length >= 2 + 14) {
            char tag[12];
            unsigned sequence = 0, count = 0;
            if (in.bytes(pos + 4, tag, 12) && std::memcmp(tag, kTag, 12) == 0 && in.u8(pos + 16, &sequence) &&
                in.u8(pos + 17, &count)) {
                // Every ICC segment must give the same count, and sequence numbers run from 1 to
                // count; the first valid segment fixes the expected count.
                if (count == 0 || sequence == 0 || sequence > count || (expected && count != expected)) {
                    say(warning, "the embedded colour profile's segments are numbered wrongly");
                    return {};
                }
                expected = count;
                parts.resize(count);
                // The payload is length - 16: the length field's 2 bytes, the 12 identifier bytes
                // and the 2 numbering bytes are not profile data. Segment k goes to slot k - 1, so
                // segments may arrive in any order.
                if (!in.block(pos + 18, length - 16, &parts[sequence - 1])) {
                    say(warning, "the embedded colour profile is cut short");
                    return {};
                }
            }
        }
        // Moves past the marker's 2 bytes and its segment, whose length includes the length field.
        pos += 2 + uint64_t(length);
    }
    if (parts.empty()) return {};
    std::vector<uint8_t> profile;
    for (const std::vector<uint8_t>& part : parts) {
        // E.g. a count of 3 with only segments 1 and 3 present leaves slot 2 empty.
        if (part.empty()) {
            say(warning, "a segment of the embedded colour profile is missing");
            return {};
        }
        if (profile.size() + part.size() > kMaxProfileBytes) {
            say(warning, kTooLarge);
            return {};
        }
        profile.insert(profile.end(), part.begin(), part.end());
    }
    return profile;
}

// PNG: an iCCP chunk before the image data: a name, a zero byte, the compression method (0)
// and the profile compressed with zlib.
std::vector<uint8_t> fromPng(const Reader& in, std::string* warning)
{
    // Past the 8-byte signature; each chunk is length (4), type (4), data (length) and CRC (4).
    uint64_t pos = 8;
    for (;;) {
        uint32_t length = 0;
        char type[4];
        if (!in.u32(pos, true, &length) || !in.bytes(pos + 4, type, 4)) return {};
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return {};
        if (std::memcmp(type, "iCCP", 4) == 0) {
            std::vector<uint8_t> chunk;
            if (!in.block(pos + 8, length, &chunk)) {
                say(warning, "the embedded colour profile is cut short");
                return {};
            }
            // The zero ending the keyword is looked for in the first 80 bytes; the byte after it
            // is the compression method, which must be 0, and the compressed profile starts after
            // that.
            const auto nameEnd = std::find(chunk.begin(), chunk.begin() + std::min<size_t>(chunk.size(), 80), 0);
            if (nameEnd == chunk.end() || size_t(nameEnd - chunk.begin()) + 2 > chunk.size() || nameEnd[1] != 0) {
                say(warning, "the embedded colour profile's chunk is malformed");
                return {};
            }
            const size_t start = size_t(nameEnd - chunk.begin()) + 2;
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) return {};
            // Output starts at 64 KiB and doubles whenever it is full, up to kMaxProfileBytes: 64
            // KiB, 128 KiB, ... 16 MiB.
            std::vector<uint8_t> profile(std::min<size_t>(kMaxProfileBytes, 1 << 16));
            stream.next_in = chunk.data() + start;
            stream.avail_in = uInt(chunk.size() - start);
            int status = Z_OK;
            // Runs while inflate returns Z_OK. A full buffer at the cap with the stream unfinished
            // breaks out with status still Z_OK, reported as too large; truncated or corrupt data
            // ends with another status and is reported as damaged.
            while (status == Z_OK) {
                if (stream.total_out == profile.size()) {
                    if (profile.size() == kMaxProfileBytes) break;
                    profile.resize(std::min(kMaxProfileBytes, profile.size() * 2));
                }
                // total_out counts every byte produced so far, so output resumes after them in the
                // resized buffer.
                stream.next_out = profile.data() + stream.total_out;
                stream.avail_out = uInt(profile.size() - stream.total_out);
                status = inflate(&stream, Z_NO_FLUSH);
            }
            const size_t produced = stream.total_out;
            // Frees zlib's state on every path after a successful inflateInit.
            inflateEnd(&stream);
            if (status != Z_STREAM_END) {
                say(warning, status == Z_OK ? kTooLarge : "the embedded colour profile's compressed data is damaged");
                return {};
            }
            profile.resize(produced);
            return profile;
        }
        // Skips the chunk: its data plus 12 bytes of length, type and CRC.
        pos += 12 + uint64_t(length);
    }
}

// TIFF: tag 34675 of the first image's directory, bytes stored at an offset (or within the
// entry when they are four or fewer).
std::vector<uint8_t> fromTiff(const Reader& in, std::string* warning)
{
    uint8_t order[2];
    if (!in.bytes(0, order, 2)) return {};
    // The caller has checked for "II" or "MM"; only 'M' means big-endian.
    const bool big = order[0] == 'M';
    uint32_t directory = 0;
    unsigned entries = 0;
    // Only the first directory is searched: an entry count at its start, then 12-byte entries.
    if (!in.u32(4, big, &directory) || !in.u16(directory, big, &entries)) return {};
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t entry = uint64_t(directory) + 2 + uint64_t(i) * 12;
        unsigned tag = 0, type = 0;
        uint32_t count = 0, offset = 0;
        if (!in.u16(entry, big, &tag) || !in.u16(entry + 2, big, &type) || !in.u32(entry + 4, big, &count) ||
            !in.u32(entry + 8, big, &offset))
            return {};
        if (tag != 34675) continue;
        if (type != 1 && type != 7) {   // BYTE or UNDEFINED
            say(warning, "the embedded colour profile's entry has the wrong type");
            return {};
        }
        std::vector<uint8_t> profile;
        // Values of four bytes or fewer sit in the entry's value field itself; larger ones lie at
        // the offset. A count over kMaxProfileBytes fails in block and is reported as too large.
        if (!in.block(count <= 4 ? entry + 8 : offset, count, &profile)) {
            say(warning, count > kMaxProfileBytes ? kTooLarge : "the embedded colour profile is cut short");
            return {};
        }
        return profile;
    }
    return {};
}

// WebP: an ICCP chunk of the RIFF container.
std::vector<uint8_t> fromWebp(const Reader& in, std::string* warning)
{
    // Past "RIFF", the 4-byte size and "WEBP"; each chunk is a four-character type, a
    // little-endian length and the data.
    uint64_t pos = 12;
    for (;;) {
        char type[4];
        uint32_t length = 0;
        if (!in.bytes(pos, type, 4) || !in.u32(pos + 4, false, &length)) return {};
        if (std::memcmp(type, "ICCP", 4) == 0) {
            std::vector<uint8_t> profile;
            if (!in.block(pos + 8, length, &profile)) {
                say(warning, length > kMaxProfileBytes ? kTooLarge : "the embedded colour profile is cut short");
                return {};
            }
            return profile;
        }
        // The search stops at the image data chunks, so a profile is looked for only ahead of
        // them.
        if (std::memcmp(type, "VP8 ", 4) == 0 || std::memcmp(type, "VP8L", 4) == 0 ||
            std::memcmp(type, "ANIM", 4) == 0)
            return {};
        // Chunks are padded to an even size: a length of 5 advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + uint64_t(length) + (length & 1);
    }
}

} // namespace

std::vector<uint8_t> readEmbeddedProfile(const ReadAt& read, uint64_t fileSize, std::string* warning)
{
    const Reader in(read, fileSize);
    uint8_t head[12] = {};
    // A file shorter than 12 bytes is read whole; the rest of head stays zero, and the size checks
    // below keep it from matching any format.
    if (!in.bytes(0, head, std::min<uint64_t>(12, fileSize))) return {};
    // JPEG starts with the SOI marker, FF D8.
    if (fileSize >= 4 && head[0] == 0xFF && head[1] == 0xD8) return fromJpeg(in, warning);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (fileSize >= 8 && std::memcmp(head, kPng, 8) == 0) return fromPng(in, warning);
    // TIFF: the byte order mark, then 42 in that byte order.
    if (fileSize >= 8 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
        return fromTiff(in, warning);
    if (fileSize >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return fromWebp(in, warning);
    return {};
}

std::vector<uint8_t> readEmbeddedProfile(const uint8_t* data, size_t size, std::string* warning)
{
    // Copies what lies within the buffer and returns fewer bytes (zero past the end), which Reader
    // treats as failure; the buffer must outlive the call.
    const ReadAt read = [data, size](uint64_t offset, uint8_t* out, size_t count) -> size_t {
        if (offset >= size || count == 0) return 0;
        const size_t n = std::min<uint64_t>(count, size - offset);
        std::memcpy(out, data + offset, n);
        return n;
    };
    return readEmbeddedProfile(read, size, warning);
}

} // namespace colourprofile
