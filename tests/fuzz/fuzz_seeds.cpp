// Writes the fuzz targets' seed corpora: small pictures, tables, configurations and a
// session like those the tests use, one folder per target.
//
// usage: fuzz_seeds <source dir> <output dir>

#include "faceeditpipe.h"
#include "lutblender.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <lcms2.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Opens with trunc, so a file already at the path is replaced, and writes the bytes in binary mode
// with no text translation.
void save(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives the bytes of a C string without its terminating NUL, so each text seed ends at its last
// character.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, so its seed
// is written empty.
Bytes load(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// This is libpng's write callback: png_get_io_ptr hands back the Bytes registered by
// png_set_write_fn, and each block of output is appended to it, so the whole PNG builds up in
// memory.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The output is a vector in memory, so the flush callback has nothing to do.
void flushNothing(png_structp) {}

// 8 x 8 R, G, B, A with an eXIf chunk turning it a quarter.
Bytes png()
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this setjmp; any failure while writing a seed
    // aborts the run instead of saving a half-written file.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    png_write_info(png, info);
    Bytes row(8 * 4);
    for (int y = 0; y < 8; ++y) {
        // Each byte is i * 9 + y * 31 wrapped to 8 bits. For example, row 1, byte 3 is 27 + 31 =
        // 58, and row 7, byte 31 is 279 + 217 = 496, which wraps to 240.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 9 + y * 31);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 16 x 16 JPEG: R, G, B (baseline or progressive), or CMYK as Adobe's programs write it
// (inverted, with their marker).
Bytes jpeg(bool progressive, bool cmyk = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // Errors go to libjpeg's standard manager, whose default handler ends the process.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest has libjpeg allocate the output buffer and report its length in size once
    // compression finishes; that buffer is copied out and released with std::free below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = cinfo.image_height = 16;
    cinfo.input_components = cmyk ? 4 : 3;
    cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space and component count must be set
    // first. The quality is then changed only for RGB, and progression replaces the default
    // single-scan script.
    jpeg_set_defaults(&cinfo);
    if (!cmyk) jpeg_set_quality(&cinfo, 70, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(16 * size_t(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        // CMYK samples count down from 255, the inverted form, while RGB samples count up; both
        // wrap to 8 bits. For example, CMYK row 2, sample 4 is 255 - 12 - 18 = 225.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = cmyk ? uint8_t(255 - i * 3 - cinfo.next_scanline * 9) : uint8_t(i * 5 + cinfo.next_scanline * 13);
        JSAMPROW r = row.data();
        // Each call writes one scanline and advances next_scanline by one, so the loop ends after
        // 16 rows.
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A small HEIC coded by libheif's HEVC encoder: with alpha, a stored thumbnail, a rotation
// property and a colour description as asked.
Bytes heic(int w, int h, bool alpha, bool thumbnail, heif_orientation orientation, bool description)
{
    heif_image* image = nullptr;
    // The image starts empty; the plane added next holds all three or four channels interleaved,
    // at 8 bits each.
    heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    // stride is the plane's row length in bytes and may exceed w * channels, so pixels are
    // addressed as y * stride + x and any padding past a row is left unwritten.
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * channels; ++x) plane[y * stride + x] = uint8_t(x * 7 + y * 11);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 50);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The rotation is passed through the encoding options; the pixels filled in above are not
    // turned here.
    options->image_orientation = orientation;
    heif_color_profile_nclx* nclx = nullptr;
    if (description) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_color_primaries(nclx, heif_color_primaries_SMPTE_EG_432_1);
        options->output_nclx_profile = nclx;
        // Clearing this flag keeps the nclx description in the written file. The options point at
        // nclx, so it is freed only after heif_context_write.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(context, image, encoder, options, &handle);
    // A thumbnail is added only when the main image produced a handle; it is scaled to fit an
    // 8-pixel box.
    if (thumbnail && handle) heif_context_encode_thumbnail(context, image, handle, encoder, options, 8, nullptr);
    if (handle) heif_image_handle_release(handle);
    Bytes out;
    // The first field is the writer API version. The captureless lambda converts to the plain
    // function pointer that libheif calls with each block of output; it appends the block to the
    // Bytes passed as user data and always reports success.
    heif_writer writer = {1, [](heif_context*, const void* data, size_t size, void* user) {
                              auto* bytes = static_cast<Bytes*>(user);
                              bytes->insert(bytes->end(), static_cast<const uint8_t*>(data),
                                            static_cast<const uint8_t*>(data) + size);
                              return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                          }};
    heif_context_write(context, &writer, &out);
    if (nclx) heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return out;
}

// The sRGB profile as LittleCMS writes it.
Bytes srgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // The first call, given a null buffer, only reports the size; the second writes into a buffer
    // of exactly that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

// The profile in one APP2 segment right after a JPEG's start marker.
Bytes jpegWithProfile(Bytes jpeg, const Bytes& icc)
{
    // The length field counts its own 2 bytes, the 12-byte tag with its NUL, 2 bytes for chunk
    // number and chunk count, and the profile. A 3000-byte profile, for example, gives 3016.
    const size_t length = 2 + 12 + 2 + icc.size();
    Bytes segment = {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)};
    // "ICC_PROFILE" has 11 characters, so the array's twelfth byte is the terminating NUL, and all
    // 12 bytes are inserted.
    const char tag[12] = "ICC_PROFILE";
    segment.insert(segment.end(), tag, tag + 12);
    // This marks chunk 1 of 1, since the whole profile goes into this single segment.
    segment.push_back(1);
    segment.push_back(1);
    segment.insert(segment.end(), icc.begin(), icc.end());
    // Offset 2 is just past the two-byte start-of-image marker, ahead of every segment libjpeg
    // wrote.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// 8 x 8 R, G, B carrying the profile in an iCCP chunk.
Bytes pngWithProfile(const Bytes& icc)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The iCCP chunk has to precede the image data, so it is set before png_write_info; libpng
    // compresses the profile into it.
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
    png_write_info(png, info);
    Bytes row(8 * 3, 0x80);
    for (int y = 0; y < 8; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A little-endian TIFF directory holding only the profile (tag 34675).
Bytes tiffWithProfile(const Bytes& icc)
{
    // Offset 26 is the 8-byte header, plus the 2-byte entry count, plus one 12-byte entry, plus
    // the 4-byte next-directory offset, so the profile starts right after the directory. Count and
    // offset are written little-endian to match the 'II' order.
    const uint32_t count = uint32_t(icc.size()), offset = 8 + 2 + 12 + 4;
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x73, 0x87, 7, 0, uint8_t(count), uint8_t(count >> 8),
                 uint8_t(count >> 16), uint8_t(count >> 24), uint8_t(offset), 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), icc.begin(), icc.end());
    return out;
}

// A WebP container's first chunks: VP8X, then the profile in ICCP.
Bytes webpWithProfile(const Bytes& icc)
{
    Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x20, 0, 0, 0, 7, 0, 0, 7, 0, 0};
    const uint32_t n = uint32_t(icc.size());
    const uint8_t head[8] = {'I', 'C', 'C', 'P', uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    body.insert(body.end(), head, head + 8);
    body.insert(body.end(), icc.begin(), icc.end());
    // RIFF chunks occupy an even number of bytes: an odd-sized profile gets one pad byte, which is
    // counted in the RIFF size but not in the ICCP chunk's own size n.
    if (n & 1) body.push_back(0);
    // The RIFF size covers everything after its own 8-byte header: "WEBP" plus every chunk,
    // padding included.
    const uint32_t total = uint32_t(body.size());
    Bytes out = {'R', 'I', 'F', 'F', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes tga(int w, int h, int bpp, int idLength, bool topDown)
{
    // Width and height are written as their low byte only, so callers keep them under 256. The
    // 18-byte header is followed by idLength bytes of 'i' and then w * h * bpp / 8 pixel bytes;
    // tga(3, 2, 24, 5, true), for example, is 18 + 5 + 18 = 41 bytes.
    Bytes out = {uint8_t(idLength), 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, uint8_t(bpp),
                 uint8_t(topDown ? 0x20 : 0)};
    out.insert(out.end(), size_t(idLength), 'i');
    for (int i = 0; i < w * h * bpp / 8; ++i) out.push_back(uint8_t(i * 17));
    return out;
}

void appendRecord(Bytes& out, int w, int h, uint8_t fill)
{
    // A record is its width and height as two 32-bit ints in host byte order, followed by w * h *
    // 4 bytes that all equal fill.
    const int32_t size[2] = {w, h};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(size), reinterpret_cast<const uint8_t*>(size) + 8);
    out.insert(out.end(), size_t(w) * h * 4, fill);
}

// A whole session of a 16 x 16 photo, laid out as the engine stores it.
Bytes session()
{
    // The sizes come from FaceEditPipe::sizesFor, so every record matches what the engine expects
    // for a 16 x 16 photo.
    const FaceEditPipe::Sizes s = FaceEditPipe::sizesFor(16, 16);
    Bytes out;
    const int32_t header[3] = {-1, 16, 16};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 12);
    // The file carries no names between records, so they must appear in exactly this order; each
    // one's length follows from its own width and height.
    appendRecord(out, s.hd1W, s.hd1H, 0x80);
    appendRecord(out, s.hd2W, s.hd2H, 0x80);
    appendRecord(out, s.maskW, s.maskH, 0);
    appendRecord(out, s.ldW, s.ldH, 0x60);
    appendRecord(out, s.ldMaskW, s.ldMaskH, 0);
    appendRecord(out, s.maskW, s.maskH, 0);
    appendRecord(out, s.maskW, s.maskH, 0);
    // This pair is a size with no pixels after it; the six mask-sized records come next.
    const int32_t colours[2] = {s.maskW, s.maskH};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(colours), reinterpret_cast<const uint8_t*>(colours) + 8);
    for (int i = 0; i < 6; ++i) appendRecord(out, s.maskW, s.maskH, 0);
    appendRecord(out, s.gridW, s.gridH, 0x80);
    const float strength = 0.5f;
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&strength), reinterpret_cast<const uint8_t*>(&strength) + 4);
    // The path goes into a fixed 3000-byte field whose remaining bytes stay zero, so the string
    // ends with a NUL inside the field.
    Bytes look(3000, 0);
    const char* path = "assets/luts/warm.binlut.bin";
    std::memcpy(look.data(), path, std::strlen(path));
    out.insert(out.end(), look.begin(), look.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Any argument count other than two prints the usage and returns 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <source dir> <output dir>\n");
        return 2;
    }
    const fs::path source = argv[1], out = argv[2];
    // create_directories also makes missing parents, and it succeeds when a folder already exists,
    // so reruns over the same output are fine.
    for (const char* target : {"json", "image", "profile", "tga", "look", "session", "demo_list", "cloud_json", "heif"})
        fs::create_directories(out / target);

    save(out / "json" / "skintool.json", load(source / "assets" / "skintool.json"));
    save(out / "json" / "main.conf", load(source / "assets" / "main.conf"));
    save(out / "image" / "exif.png", png());
    save(out / "image" / "baseline.jpg", jpeg(false));
    save(out / "image" / "progressive.jpg", jpeg(true));
    save(out / "heif" / "plain.heic", heic(16, 12, false, false, heif_orientation_normal, false));
    save(out / "heif" / "alpha-thumbnail.heic", heic(24, 16, true, true, heif_orientation_normal, false));
    save(out / "heif" / "rotated-p3.heic", heic(16, 24, false, false, heif_orientation_rotate_90_cw, true));
    // One sRGB profile is made once, saved on its own, and wrapped in each of the four containers.
    const Bytes icc = srgbProfile();
    save(out / "profile" / "srgb.icc", icc);
    save(out / "profile" / "tagged.jpg", jpegWithProfile(jpeg(false), icc));
    save(out / "profile" / "tagged.png", pngWithProfile(icc));
    save(out / "profile" / "tagged.tif", tiffWithProfile(icc));
    save(out / "profile" / "tagged.webp", webpWithProfile(icc));
    save(out / "profile" / "adobe-cmyk.jpg", jpeg(false, true));
    save(out / "tga" / "bottom-up-32.tga", tga(2, 2, 32, 0, false));
    save(out / "tga" / "top-down-24-id.tga", tga(3, 2, 24, 5, true));
    // Byte i holds i >> 4 wrapped to 8 bits, so the value rises by one every 16 bytes. For
    // example, byte 35 holds 2, and byte 4096 holds 0 again.
    Bytes table(BinLutBytes);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i >> 4);
    save(out / "look" / "ramp.binlut.bin", table);
    save(out / "session" / "rawstored.bin", session());
    save(out / "demo_list" / "pictures.php", load(source / "assets" / "demo" / "demophotos" / "pictures.php"));
    save(out / "demo_list" / "service.json",
         text(R"([{"thumb": "/t/1.jpg", "full": "https://demo.example/f/1.jpg", "more": 1}, {"thumb": 2}, "x", null])"));
    save(out / "cloud_json" / "token.json",
         text(R"({"access_token":"a","refresh_token":"r","expires_in":14400,"account_id":"dbid:1"})"));
    save(out / "cloud_json" / "token-file.json", text(R"({"access_token":"a","expires_at":1.8e9})"));
    save(out / "cloud_json" / "account.json", text(R"({"account_id":"dbid:1","name":{"display_name":"Jane Roe"}})"));
    save(out / "cloud_json" / "upload.json", text(R"({"name":"lumetta (1).psd","path_display":"/lumetta (1).psd"})"));
    save(out / "cloud_json" / "folder.json", text(R"({"href":"/files/","name":"files","children":[{"name":"a"}]})"));
    save(out / "cloud_json" / "error.json", text(R"({"error_summary":"path/conflict/..","message":"no"})"));
    return 0;
}
