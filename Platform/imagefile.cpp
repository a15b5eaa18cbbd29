/*
 * Decodes PNG and JPEG picture data into an RgbaImage with premultiplied alpha, scaled to fit a
 * size limit and turned upright by the orientation the file carries. decodeImageData sniffs the
 * format, has decodePng or decodeJpeg produce the stored picture (a JPEG possibly already reduced
 * by a power of two), premultiplies it, area-averages it to the final size in stored orientation,
 * then orients it. Both decoders call libjpeg and libpng from small members guarded by setjmp, and
 * refuse oversized pictures or files too small for their stated size before allocating.
 * loadImageFile reads a whole file first; decodeJpegInk returns raw CMYK ink values.
 */
#include "imagefile.h"

#include "../pi_src/rgbaimage.h"
#include "../pi_src/tstream.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// libjpeg and libpng report fatal errors by calling back into us; we leave their code with
// longjmp. Every setjmp below sits in a small function whose locals are plain data, and
// the decoder objects that own the library state are destroyed by their C++ owners after
// the jump has landed, so no C++ object is ever skipped by a jump.

namespace {

void setError(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

// The caller must make sure 2 bytes are readable at p.
uint16_t readU16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t readU32(const uint8_t* p, bool bigEndian)
{
    if (bigEndian)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

bool isPng(const uint8_t* data, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

bool isJpeg(const uint8_t* data, size_t size)
{
    // Three bytes: SOI and the first byte of the marker after it.
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

// The most memory the JPEG decoder may take for its own buffers (a progressive file keeps
// every coefficient of the stored picture).
const long kJpegMemoryLimit = 768L << 20;
// The largest ancillary chunk libpng will hold (an eXIf or text chunk, say).
const png_alloc_size_t kPngChunkLimit = 8u << 20;
// The most bytes a picture file may have before it is refused unread.
const int64_t kMaxFileBytes = int64_t(1) << 30;

// False when the file's size cannot hold a picture of width x height: a tiny file that claims
// a huge size is refused before anything is allocated for it. `minimumBytes` is the least
// the format needs for so many pixels.
bool fileCanHold(uint64_t minimumBytes, size_t size, uint32_t width, uint32_t height, std::string* error)
{
    // E.g. a JPEG claiming 8000 x 8000 needs at least 1953 bytes.
    if (minimumBytes <= size) return true;
    setError(error, "the file is too small for its stated size (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels in " + std::to_string(size) + " bytes)");
    return false;
}

bool sizeAcceptable(uint32_t width, uint32_t height, std::string* error)
{
    if (width == 0 || height == 0) {
        setError(error, "the image has no pixels");
        return false;
    }
    // Both sides and their product are checked; the product is taken in 64 bits, so 65536 x 65536
    // cannot wrap.
    if (width > MaxImageSide || height > MaxImageSide || uint64_t(width) * height > MaxImagePixels) {
        setError(error, "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
        return false;
    }
    return true;
}

// A new image of width x height, or null when memory is short.
std::unique_ptr<RgbaImage> allocateImage(int width, int height, std::string* error)
{
    try {
        std::unique_ptr<RgbaImage> image(new RgbaImage(width, height));
        // An image that reports itself empty after construction counts as a failed allocation too.
        if (!image->empty()) return image;
    } catch (const std::bad_alloc&) {
    }
    setError(error, "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image");
    return nullptr;
}

// The orientation carried by a PNG eXIf chunk; 1 when there is none.
int readPngOrientation(const uint8_t* data, size_t size)
{
    size_t pos = 8;
    // Each step needs the 12 bytes of a chunk's length, type and CRC; a length running past the
    // end stops the search.
    while (pos <= size && size - pos >= 12) {
        const uint32_t length = readU32(data + pos, true);
        const uint8_t* type = data + pos + 4;
        if (length > size - pos - 12) break;
        // The eXIf data is a TIFF structure, whose orientation tag decides.
        if (std::memcmp(type, "eXIf", 4) == 0) return readTiffOrientation(data + pos + 8, length);
        if (std::memcmp(type, "IEND", 4) == 0) break;
        pos += 12 + size_t(length);
    }
    return OrientationUp;
}

void premultiply(RgbaImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* p = reinterpret_cast<uint8_t*>(image.row(y));
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const unsigned a = p[3];
            // Opaque pixels stay as they are; others are scaled by alpha with rounding: R 200 at
            // alpha 128 becomes (200 x 128 + 127) / 255 = 100.
            if (a == 255) continue;
            p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
            p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
            p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
        }
    }
}

// ---------------------------------------------------------------------------------------
// JPEG

struct JpegErrorManager {
    // pub must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast
    // to the whole manager.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

extern "C" void jpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // error_exit must not return into libjpeg, so the message is saved first and control goes back
    // to the setjmp in the JpegDecoder member that made the call.
    longjmp(manager->jump, 1);
}

extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Warnings are not printed; running out of data or damaged data is remembered, because
    // libjpeg would otherwise hand out a grey-filled picture as if nothing had happened.
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Negative levels are warnings; trace messages have positive levels and are ignored.
    if (level < 0) {
        ++cinfo->err->num_warnings;
        switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:            // premature end of the file
        case JWRN_HIT_MARKER:          // premature end of a data segment
        case JWRN_MUST_RESYNC:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL:
            manager->truncated = true;
            break;
        default:
            break;
        }
    }
}

// Keeps libjpeg from printing anything.
extern "C" void jpegOutputMessage(j_common_ptr) {}

class JpegDecoder {
public:
    JpegDecoder(const uint8_t* data, size_t size)
    {
        // The error manager must be in place before jpeg_create_decompress, which may already
        // report an error.
        cinfo_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = jpegErrorExit;
        errors_.pub.emit_message = jpegEmitMessage;
        errors_.pub.output_message = jpegOutputMessage;
        errors_.message[0] = '\0';
        errors_.truncated = false;
        // created_ gates readHeader; the later members assume a successful header read.
        created_ = create(data, size);
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }

    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the header; the stored size is then width() x height().
    bool readHeader()
    {
        if (!created_) return false;
        // Each member sets its own jump point: a fatal libjpeg error makes the member that was
        // running return false.
        if (setjmp(errors_.jump)) return false;
        // TRUE makes a stream without an image, holding only tables, an error.
        jpeg_read_header(&cinfo_, TRUE);
        return true;
    }

    uint32_t width() const { return cinfo_.image_width; }
    uint32_t height() const { return cinfo_.image_height; }
    bool isCmyk() const { return cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK; }

    // Starts decoding at 1 / denominator of the stored size (1, 2, 4 or 8); the decoded
    // size is then outputWidth() x outputHeight().
    bool start(unsigned denominator)
    {
        if (setjmp(errors_.jump)) return false;
        cinfo_.scale_num = 1;
        cinfo_.scale_denom = denominator;
        // libjpeg converts YCCK to CMYK itself; JCS_EXT_RGBA gives 4 bytes a pixel with alpha 255,
        // matching the image's rows.
        cinfo_.out_color_space = isCmyk() ? JCS_CMYK : JCS_EXT_RGBA;
        cinfo_.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&cinfo_);
        return true;
    }

    int outputWidth() const { return static_cast<int>(cinfo_.output_width); }
    int outputHeight() const { return static_cast<int>(cinfo_.output_height); }

    // Decodes every row into `image` (outputWidth() x outputHeight()).
    bool readRows(RgbaImage* image)
    {
        if (setjmp(errors_.jump)) return false;
        const bool cmyk = isCmyk();
        // One row per call, straight into the image's row; output_scanline advances with each row
        // read. Damaged data still fills every row, and the return value reports it.
        while (cinfo_.output_scanline < cinfo_.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(image->row(static_cast<int>(cinfo_.output_scanline)));
            jpeg_read_scanlines(&cinfo_, &row, 1);
        }
        // CMYK rows hold ink and are turned into R, G, B with alpha 255 in place.
        if (cmyk) convertCmyk(image);
        jpeg_finish_decompress(&cinfo_);
        // False when libjpeg only warned of truncated or damaged data: the picture has its full
        // size but is partly filler.
        return !errors_.truncated;
    }

    // Decodes every row of a four-channel picture as its stored ink values, 4 bytes a pixel.
    // A picture whose data runs out keeps what the decoder fills in below (grey).
    bool readInkRows(uint8_t* pixels, size_t rowBytes)
    {
        if (setjmp(errors_.jump)) return false;
        while (cinfo_.output_scanline < cinfo_.output_height) {
            JSAMPROW row = pixels + size_t(cinfo_.output_scanline) * rowBytes;
            jpeg_read_scanlines(&cinfo_, &row, 1);
        }
        jpeg_finish_decompress(&cinfo_);
        // True even for truncated data; truncated() tells the caller.
        return true;
    }
    bool truncated() const { return errors_.truncated; }
    bool inkInverted() const { return cinfo_.saw_Adobe_marker; }

    std::string message() const
    {
        // Truncation takes precedence over a saved fatal message.
        if (errors_.truncated) return "the JPEG data is truncated or damaged";
        return std::string("invalid JPEG data: ") + (errors_.message[0] ? errors_.message : "unknown error");
    }

private:
    bool create(const uint8_t* data, size_t size)
    {
        if (setjmp(errors_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        // Caps libjpeg's own allocations for this picture.
        cinfo_.mem->max_memory_to_use = kJpegMemoryLimit;
        // The data is read where it lies and must outlive the decoder.
        jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
        return true;
    }

    // Four-channel JPEGs store ink amounts; Adobe's files store them inverted.
    void convertCmyk(RgbaImage* image) const
    {
        // With Adobe's marker 255 already means no ink, which is the light left; other files'
        // values are turned round first.
        const bool inverted = cinfo_.saw_Adobe_marker;
        for (int y = 0; y < image->height(); ++y) {
            uint8_t* p = reinterpret_cast<uint8_t*>(image->row(y));
            for (int x = 0; x < image->width(); ++x, p += 4) {
                unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                // Light left is each channel times the share black leaves: no ink at all gives 255
                // x 255 / 255 = 255, full black gives 0.
                p[0] = static_cast<uint8_t>((c * k + 127) / 255);
                p[1] = static_cast<uint8_t>((m * k + 127) / 255);
                p[2] = static_cast<uint8_t>((yy * k + 127) / 255);
                p[3] = 255;
            }
        }
    }

    jpeg_decompress_struct cinfo_{};
    JpegErrorManager errors_{};
    bool created_ = false;
};

// Decodes a JPEG, possibly reduced by the decoder; *storedWidth x *storedHeight is the
// size the file holds.
std::unique_ptr<RgbaImage> decodeJpeg(const uint8_t* data, size_t size, int maxWidth, int maxHeight,
                                      int* orientation, int* storedWidth, int* storedHeight, std::string* error)
{
    JpegDecoder decoder(data, size);
    if (!decoder.readHeader()) {
        setError(error, decoder.message());
        return nullptr;
    }
    if (!sizeAcceptable(decoder.width(), decoder.height(), error)) return nullptr;
    // Every 8 x 8 block costs at least a bit with Huffman coding; arithmetic coding can do
    // with less, so the bound allows 64 blocks a bit.
    const uint64_t blocks = uint64_t((decoder.width() + 7) / 8) * ((decoder.height() + 7) / 8);
    // 64 blocks per bit is blocks / 64 bits, that is blocks / 512 bytes: 8000 x 8000 has 1,000,000
    // blocks and needs at least 1953 bytes.
    if (!fileCanHold(blocks / 512, size, decoder.width(), decoder.height(), error)) return nullptr;

    // Let the decoder shrink by a power of two while the result still covers the final
    // size; the area average then does the rest. This keeps large photos cheap.
    *orientation = readJpegOrientation(data, size);
    const int w = static_cast<int>(decoder.width()), h = static_cast<int>(decoder.height());
    *storedWidth = w;
    *storedHeight = h;
    int uprightW = 0, uprightH = 0, outW = 0, outH = 0;
    // The limit applies to the upright picture, so for a turned picture the fitted size is swapped
    // back to stored orientation before the scale is chosen.
    uprightSize(w, h, *orientation, &uprightW, &uprightH);
    fittedSize(uprightW, uprightH, maxWidth, maxHeight, &outW, &outH);
    // Only quarter turns swap width and height; for a square picture the test is false, but then
    // the fitted width and height are equal anyway.
    const bool turned = uprightW != w;
    const int storedOutW = turned ? outH : outW, storedOutH = turned ? outW : outH;
    unsigned denominator = 8;
    // Starts at 8 and halves while the reduced size, rounded up, falls short of the target: 4000 x
    // 3000 fitted into 500 x 500 gives 500 x 375, and 1/8 yields exactly 500 x 375, so 8 stays.
    while (denominator > 1 &&
           ((w + int(denominator) - 1) / int(denominator) < storedOutW || (h + int(denominator) - 1) / int(denominator) < storedOutH))
        denominator /= 2;

    if (!decoder.start(denominator)) {
        setError(error, decoder.message());
        return nullptr;
    }
    std::unique_ptr<RgbaImage> image = allocateImage(decoder.outputWidth(), decoder.outputHeight(), error);
    if (!image) return nullptr;
    if (!decoder.readRows(image.get())) {
        setError(error, decoder.message());
        return nullptr;
    }
    return image;
}

} // namespace

bool decodeJpegInk(const uint8_t* data, size_t size, int minWidth, int minHeight, JpegInk* ink, std::string* error)
{
    JpegDecoder decoder(data, size);
    if (!decoder.readHeader()) {
        setError(error, decoder.message());
        return false;
    }
    if (!decoder.isCmyk()) {
        setError(error, "the JPEG picture is not a CMYK one");
        return false;
    }
    if (!sizeAcceptable(decoder.width(), decoder.height(), error)) return false;
    const uint64_t blocks = uint64_t((decoder.width() + 7) / 8) * ((decoder.height() + 7) / 8);
    if (!fileCanHold(blocks / 512, size, decoder.width(), decoder.height(), error)) return false;
    const int w = int(decoder.width()), h = int(decoder.height());
    int denominator = 8;
    // The strongest reduction still giving at least minWidth x minHeight; with both 0 it is the
    // eighth-size picture.
    while (denominator > 1 && ((w + denominator - 1) / denominator < minWidth ||
                               (h + denominator - 1) / denominator < minHeight))
        denominator /= 2;
    if (!decoder.start(unsigned(denominator))) {
        setError(error, decoder.message());
        return false;
    }
    try {
        // Allocation failure is caught here, since the size follows from the file's header.
        ink->cmyk.assign(size_t(decoder.outputWidth()) * decoder.outputHeight() * 4, 0);
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory for the picture");
        return false;
    }
    ink->width = decoder.outputWidth();
    ink->height = decoder.outputHeight();
    // Rows are packed at width x 4 bytes.
    if (!decoder.readInkRows(ink->cmyk.data(), size_t(ink->width) * 4)) {
        setError(error, decoder.message());
        return false;
    }
    ink->inverted = decoder.inkInverted();
    // The picture is returned even when the data ran out; incomplete says so.
    ink->incomplete = decoder.truncated();
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------
// PNG

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Never exceeds size: pngRead advances it only by lengths that fit.
    size_t pos;
};

struct PngErrorState {
    char message[256];
};

extern "C" void pngError(png_structp png, png_const_charp message)
{
    PngErrorState* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    // Copied into the decoder's buffer, cut to 255 characters.
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "unknown error");
    // Lands at the setjmp of the PngDecoder member that called into libpng.
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp, png_const_charp) {}

extern "C" void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compared as a difference so nothing can overflow; png_error does not return.
    if (length > source->size - source->pos) png_error(png, "the PNG data is truncated");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

class PngDecoder {
public:
    PngDecoder(const uint8_t* data, size_t size) : source_{data, size, 0}
    {
        errors_.message[0] = '\0';
        // errors_ and source_ are passed by address, so the decoder must not move; copying is
        // deleted.
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, pngError, pngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngDecoder()
    {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Reads the header; the size is then width() x height().
    bool readHeader()
    {
        if (!png_ || !info_) {
            std::snprintf(errors_.message, sizeof errors_.message, "cannot create the PNG reader");
            return false;
        }
        if (setjmp(png_jmpbuf(png_))) return false;
        // libpng itself refuses larger headers during png_read_info.
        png_set_user_limits(png_, MaxImageSide, MaxImageSide);
        png_set_chunk_malloc_max(png_, kPngChunkLimit);
        // Caps how many ancillary chunks libpng keeps at 1000.
        png_set_chunk_cache_max(png_, 1000);
        png_set_read_fn(png_, &source_, pngRead);
        png_read_info(png_, info_);
        return true;
    }

    // Asks libpng for 8-bit R, G, B, A rows whatever the file holds.
    bool requestRgba()
    {
        // Transformations must be requested before png_read_update_info, which then makes rowbytes
        // reflect them.
        if (setjmp(png_jmpbuf(png_))) return false;
        const png_byte colorType = png_get_color_type(png_, info_);
        const png_byte bitDepth = png_get_bit_depth(png_, info_);
        // Palette and low-bit grey expand to 8 bits, tRNS becomes an alpha channel, 16-bit samples
        // are scaled down, grey is copied to R, G and B, and an alpha byte of 255 is added after
        // pictures without alpha.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        if (bitDepth == 16) png_set_scale_16(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
        if (!(colorType & PNG_COLOR_MASK_ALPHA)) png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
        // Lets png_read_image run every pass of an interlaced file into the full rows.
        png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        return true;
    }

    uint32_t width() const { return png_get_image_width(png_, info_); }
    uint32_t height() const { return png_get_image_height(png_, info_); }
    size_t rowBytes() const { return png_get_rowbytes(png_, info_); }

    // Decodes the whole picture through `rows` (one pointer per image row).
    bool readImage(png_bytep* rows)
    {
        // rows must hold height() pointers, each to rowBytes() bytes.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rows);
        png_read_end(png_, nullptr);
        return true;
    }

    std::string message() const
    {
        return std::string("invalid PNG data: ") + (errors_.message[0] ? errors_.message : "unknown error");
    }

private:
    PngSource source_;
    PngErrorState errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The IHDR chunk comes first, after the 8-byte signature and its 4-byte length, so its type is at
// offset 12, the width at 16 and the height at 20.
std::unique_ptr<RgbaImage> decodePng(const uint8_t* data, size_t size, int* orientation, std::string* error)
{
    // The size is checked from the header bytes first, so that the refusal says why.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        !sizeAcceptable(readU32(data + 16, true), readU32(data + 20, true), error))
        return nullptr;
    PngDecoder decoder(data, size);
    if (!decoder.readHeader()) {
        setError(error, decoder.message());
        return nullptr;
    }
    // Checked again on what libpng read. The bound below assumes 1 bit a pixel: 10000 x 10000
    // needs 10000 x 1251 / 1032 = 12122 bytes.
    if (!sizeAcceptable(decoder.width(), decoder.height(), error)) return nullptr;
    // Deflate packs at most 1032 bytes into one, and every row carries a filter byte.
    if (!fileCanHold(uint64_t(decoder.height()) * ((decoder.width() + 7) / 8 + 1) / 1032, size, decoder.width(),
                     decoder.height(), error))
        return nullptr;
    if (!decoder.requestRgba()) {
        setError(error, decoder.message());
        return nullptr;
    }
    const int w = static_cast<int>(decoder.width()), h = static_cast<int>(decoder.height());
    // The rows handed to libpng are exactly 4 x width bytes, so any other layout is refused.
    if (decoder.rowBytes() != size_t(w) * 4) {
        setError(error, "unsupported PNG pixel format");
        return nullptr;
    }
    std::unique_ptr<RgbaImage> image = allocateImage(w, h, error);
    if (!image) return nullptr;
    // One pointer per image row, so libpng writes straight into the image.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = reinterpret_cast<png_bytep>(image->row(y));
    if (!decoder.readImage(rows.data())) {
        setError(error, decoder.message());
        return nullptr;
    }
    *orientation = readPngOrientation(data, size);
    return image;
}

// ---------------------------------------------------------------------------------------
// Resampling

// For each output position along one axis, the source positions it covers and their weights.
struct AxisWeights {
    std::vector<int> first;     // per output index: offset into taps
    std::vector<int> count;     // per output index: number of taps
    std::vector<int> index;     // source index of each tap
    std::vector<float> weight;  // normalised weight of each tap
};

// Output pixel i covers source range i x span to (i + 1) x span; every source pixel overlapping it
// gets the overlap as weight, normalised so the weights sum to 1. E.g. 5 to 2 gives span 2.5:
// output 0 takes pixels 0, 1, 2 with 0.4, 0.4, 0.2; output 1 takes 2, 3, 4 with 0.2, 0.4, 0.4.
// Enlarging 2 to 4 gives each output one pixel of weight 1.
AxisWeights areaWeights(int sourceLength, int targetLength)
{
    AxisWeights axis;
    axis.first.resize(size_t(targetLength));
    axis.count.resize(size_t(targetLength));
    const double span = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double start = i * span, end = (i + 1) * span;
        const int k0 = std::min(static_cast<int>(start), sourceLength - 1);
        // An end exactly on a border, such as 2.0, stops before the pixel starting there.
        const int k1 = std::min(static_cast<int>(end - 1e-9) + 1, sourceLength);
        axis.first[size_t(i)] = static_cast<int>(axis.index.size());
        double total = 0;
        for (int k = k0; k < std::max(k1, k0 + 1); ++k) {
            const double w = std::min(end, double(k + 1)) - std::max(start, double(k));
            if (w <= 0) continue;
            axis.index.push_back(k);
            axis.weight.push_back(static_cast<float>(w));
            total += w;
        }
        if (total <= 0) { // cannot happen with positive lengths; keep the nearest pixel
            axis.index.push_back(k0);
            axis.weight.push_back(1.0f);
            total = 1.0;
        }
        axis.count[size_t(i)] = static_cast<int>(axis.index.size()) - axis.first[size_t(i)];
        for (int t = axis.first[size_t(i)]; t < static_cast<int>(axis.index.size()); ++t)
            axis.weight[size_t(t)] = static_cast<float>(axis.weight[size_t(t)] / total);
    }
    return axis;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Public operations

int readTiffOrientation(const uint8_t* tiff, size_t size)
{
    // 8 bytes: byte order, 42 and the first directory's offset.
    if (!tiff || size < 8) return OrientationUp;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else
        return OrientationUp;
    if (readU16(tiff + 2, bigEndian) != 42) return OrientationUp;
    const uint32_t ifd = readU32(tiff + 4, bigEndian);
    if (ifd > size || size - ifd < 2) return OrientationUp;
    const uint32_t entries = readU16(tiff + ifd, bigEndian);
    // Checks by division that every entry fits, without multiplying: 30 bytes after the count
    // allow at most 2 entries.
    if ((size - ifd - 2) / 12 < entries) return OrientationUp;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = tiff + ifd + 2 + i * 12;
        if (readU16(entry, bigEndian) != 0x0112) continue;
        const uint16_t type = readU16(entry + 2, bigEndian);
        const uint32_t count = readU32(entry + 4, bigEndian);
        // The value must be a SHORT (type 3); the first two bytes of the value field hold it in
        // either byte order, and values outside 1 to 8 give OrientationUp.
        if (type != 3 || count < 1) return OrientationUp; // must be a SHORT held in the entry
        const uint16_t value = readU16(entry + 8, bigEndian);
        return value >= 1 && value <= 8 ? int(value) : int(OrientationUp);
    }
    return OrientationUp;
}

int readJpegOrientation(const uint8_t* data, size_t size)
{
    if (!isJpeg(data, size)) return OrientationUp;
    size_t pos = 2;
    // Four bytes are needed for a marker and its length.
    while (pos < size && size - pos >= 4) {
        if (data[pos] != 0xff) break;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xff) { // fill byte
            ++pos;
            continue;
        }
        // TEM, the restart markers and SOI.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) { // markers without a length
            pos += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break; // image data starts: no Exif after it
        const size_t length = readU16(data + pos + 2, true);
        // The length counts itself; one running past the end stops the scan.
        if (length < 2 || length > size - pos - 2) break;
        const uint8_t* body = data + pos + 4;
        const size_t bodySize = length - 2;
        // The Exif body starts with "Exif" and two zero bytes, then the TIFF structure.
        if (marker == 0xe1 && bodySize >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return readTiffOrientation(body + 6, bodySize - 6);
        pos += 2 + length;
    }
    return OrientationUp;
}

void uprightSize(int width, int height, int orientation, int* uprightWidth, int* uprightHeight)
{
    // Orientations from OrientationLeftMirrored through OrientationLeft turn by a quarter,
    // swapping width and height.
    const bool turned = orientation >= OrientationLeftMirrored && orientation <= OrientationLeft;
    *uprightWidth = turned ? height : width;
    *uprightHeight = turned ? width : height;
}

double fitScale(int width, int height, int maxWidth, int maxHeight)
{
    // A limit of 0 means none on that side, and the scale never exceeds 1, so pictures are never
    // enlarged. 4000 x 3000 into 500 x 500: the width gives 0.125, the height 0.167, so 0.125
    // stays.
    double s = 1.0;
    if (maxWidth != 0 && maxWidth < width) s = double(maxWidth) / width;
    if (maxHeight != 0 && maxHeight < height && double(maxHeight) / height < s) s = double(maxHeight) / height;
    return s;
}

void fittedSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight)
{
    // Truncated toward zero: 1000 x 3 with a width limit of 100 gives 100 x 0, which
    // decodeImageData refuses.
    const double s = fitScale(width, height, maxWidth, maxHeight);
    *outWidth = static_cast<int>(width * s);
    *outHeight = static_cast<int>(height * s);
}

RgbaImage* orientImage(const RgbaImage& stored, int orientation)
{
    // Values outside 1 to 8 are drawn as stored.
    if (orientation < 1 || orientation > 8) orientation = OrientationUp;
    const int w = stored.width(), h = stored.height();
    int W = 0, H = 0;
    uprightSize(w, h, orientation, &W, &H);
    // The caller owns the result; a failed allocation throws bad_alloc, which decodeImageData
    // catches.
    RgbaImage* upright = new RgbaImage(W, H);
    for (int Y = 0; Y < H; ++Y) {
        uint32_t* out = upright->row(Y);
        for (int X = 0; X < W; ++X) {
            // For each upright pixel (X, Y), the stored pixel it comes from: OrientationRight
            // takes column Y and row h - 1 - X, so the stored bottom-left pixel becomes the
            // top-left one.
            int sx = X, sy = Y;
            switch (orientation) {
            case OrientationUpMirrored: sx = w - 1 - X; sy = Y; break;
            case OrientationDown: sx = w - 1 - X; sy = h - 1 - Y; break;
            case OrientationDownMirrored: sx = X; sy = h - 1 - Y; break;
            case OrientationLeftMirrored: sx = Y; sy = X; break;
            case OrientationRight: sx = Y; sy = h - 1 - X; break;
            case OrientationRightMirrored: sx = w - 1 - Y; sy = h - 1 - X; break;
            case OrientationLeft: sx = w - 1 - Y; sy = X; break;
            default: break;
            }
            out[X] = stored.at(sx, sy);
        }
    }
    return upright;
}

RgbaImage* resampleImage(const RgbaImage& source, int width, int height)
{
    // Null for an empty source or a non-positive target; the caller owns any result.
    if (source.empty() || width <= 0 || height <= 0) return nullptr;
    const AxisWeights columns = areaWeights(source.width(), width);
    const AxisWeights rows = areaWeights(source.height(), height);
    RgbaImage* result = new RgbaImage(width, height);

    // Each output row is the weighted sum of a few source rows, each averaged across first.
    std::vector<float> line(size_t(width) * 4), sum(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        // Each source row is reduced across first, then added in with its row weight.
        for (int r = rows.first[size_t(y)], rEnd = r + rows.count[size_t(y)]; r < rEnd; ++r) {
            const uint8_t* src = reinterpret_cast<const uint8_t*>(source.row(rows.index[size_t(r)]));
            const float rowWeight = rows.weight[size_t(r)];
            for (int x = 0; x < width; ++x) {
                float acc[4] = {0, 0, 0, 0};
                for (int t = columns.first[size_t(x)], tEnd = t + columns.count[size_t(x)]; t < tEnd; ++t) {
                    const uint8_t* p = src + size_t(columns.index[size_t(t)]) * 4;
                    const float w = columns.weight[size_t(t)];
                    acc[0] += p[0] * w;
                    acc[1] += p[1] * w;
                    acc[2] += p[2] * w;
                    acc[3] += p[3] * w;
                }
                float* s = &sum[size_t(x) * 4];
                for (int c = 0; c < 4; ++c) s[c] += acc[c] * rowWeight;
            }
        }
        uint8_t* out = reinterpret_cast<uint8_t*>(result->row(y));
        // +0.5 rounds; the clamp keeps float sums a hair above 255 within a byte.
        for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<uint8_t>(std::min(255.0f, sum[i] + 0.5f));
    }
    return result;
}

RgbaImage* decodeImageData(const uint8_t* data, size_t size, int maxWidth, int maxHeight, std::string* error)
{
    if (!data || size == 0) {
        setError(error, "the image data is empty");
        return nullptr;
    }
    if (maxWidth < 0 || maxHeight < 0) {
        setError(error, "invalid size limit");
        return nullptr;
    }

    int orientation = OrientationUp;
    int w = 0, h = 0; // the size the file holds
    std::unique_ptr<RgbaImage> stored;
    if (isPng(data, size)) {
        stored = decodePng(data, size, &orientation, error);
        if (stored) {
            w = stored->width();
            h = stored->height();
        }
    } else if (isJpeg(data, size)) {
        stored = decodeJpeg(data, size, maxWidth, maxHeight, &orientation, &w, &h, error);
    } else {
        setError(error, "unsupported image format (only PNG and JPEG are read)");
    }
    if (!stored) return nullptr;

    // Premultiplied before resampling, so averaging weighs each colour by its coverage and
    // transparent pixels lend no colour.
    premultiply(*stored);

    // The final size follows from the stored size; the decoder may have delivered a reduced copy.
    int uprightW = 0, uprightH = 0, outW = 0, outH = 0;
    // Uses the size stored in the file, not the decoded copy's, so a JPEG the decoder reduced
    // still reaches the exact fitted size.
    uprightSize(w, h, orientation, &uprightW, &uprightH);
    fittedSize(uprightW, uprightH, maxWidth, maxHeight, &outW, &outH);
    if (outW < 1 || outH < 1) {
        setError(error, "the image is too small to fit into " + std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
        return nullptr;
    }

    try {
        // The fitted size is upright while resampling works in stored orientation, so for a turned
        // picture it is swapped back; orienting comes last.
        const bool turned = uprightW != w;
        const int storedOutW = turned ? outH : outW, storedOutH = turned ? outW : outH;
        // No resampling when the decoder already produced the exact size.
        if (stored->width() != storedOutW || stored->height() != storedOutH)
            stored.reset(resampleImage(*stored, storedOutW, storedOutH));
        if (orientation != OrientationUp) stored.reset(orientImage(*stored, orientation));
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory to scale the image");
        return nullptr;
    }
    // The caller owns the image.
    return stored.release();
}

RgbaImage* loadImageFile(const char* path, int maxWidth, int maxHeight, std::string* error)
{
    if (!path || !*path) {
        setError(error, "no file name given");
        return nullptr;
    }
    // fclose runs on every return; errno EINVAL from openRegularFile is reported as not a regular
    // file.
    std::unique_ptr<FILE, int (*)(FILE*)> file(openRegularFile(path), std::fclose);
    if (!file) {
        setError(error, errno == EINVAL ? std::string(path) + " is not a regular file"
                                        : std::string("cannot open ") + path + ": " + std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    // When fstat fails the size check is skipped and the file is read regardless.
    if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size > kMaxFileBytes) {
        setError(error, std::string(path) + " is too large to be a picture");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
        setError(error, std::string("not enough memory to read ") + path);
        return nullptr;
    }
    // ferror tells a read error from the end of the file, which also ends the loop.
    if (std::ferror(file.get())) {
        setError(error, std::string("cannot read ") + path);
        return nullptr;
    }
    if (bytes.empty()) {
        setError(error, std::string(path) + " is empty");
        return nullptr;
    }
    std::string reason;
    RgbaImage* image = decodeImageData(bytes.data(), bytes.size(), maxWidth, maxHeight, &reason);
    // The decoder's reason is given after the path.
    if (!image) setError(error, std::string(path) + ": " + reason);
    return image;
}
