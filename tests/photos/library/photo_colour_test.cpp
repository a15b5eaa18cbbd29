// Photos come out in sRGB on every path that opens them (the browser's full photo and
// thumbnails, the command-line / drop / file-manager loader, the camera's hand-over):
// pictures tagged Adobe RGB (1998), Display P3 and ProPhoto RGB, as JPEG, PNG, TIFF and WebP,
// against a conversion done here from the profile's primaries and curves; CMYK JPEGs
// (tagged, untagged, Adobe's inverted) against LittleCMS; grey profiles; broken profiles;
// the shared decode budget; files cut short. Comparison pictures go to
// build/test-output/colour/.
#include "KSPasteboard.h"
#include "NamedPasteboard.h"
#include "PhotoImageManager.h"
#include "colour_oracle.h"
#include "kit/PhotoDecoder.h"
#include "qimage_png.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

namespace {

// Area passed to testing_support::saveQImagePng for every picture saved from these tests.
const char* const kArea = "colour";
// A tagged CMYK profile other than the default one (both from Debian's Ghostscript data).
const char* const kTaggedCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
// Used as the expected profile for untagged CMYK JPEGs; the CMYK test requires both files to exist
// and to differ, so a match cannot come from the wrong one.
const char* const kDefaultCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The independent conversion: primaries, white point and curve, done in doubles.
using namespace colour_oracle;

// The space as an ICC profile, made with LittleCMS from the same published numbers.
QByteArray profileOf(const Space& s)
{
    // Only chromaticities are given: white point and each primary are passed as xyY with Y set to
    // 1.
    const cmsCIExyY white{s.wx, s.wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{s.rx, s.ry, 1.0}, {s.gx, s.gy, 1.0}, {s.bx, s.by, 1.0}};
    // A zero gamma selects the sRGB piecewise curve, LittleCMS parametric type 4 with exponent
    // 2.4, scale 1/1.055, offset 0.055/1.055, linear slope 1/12.92 and break 0.04045; any other
    // gamma gives a pure power curve.
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = s.gamma ? cmsBuildGamma(nullptr, s.gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    // The same curve object serves all three channels, so it is freed once, after the profile has
    // been saved.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The first call, with no buffer, only reports the size; the second fills a buffer of exactly
    // that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// --- Colour difference ---------------------------------------------------------------------

Vec labOf(const Vec& srgb255)
{
    // Takes 8-bit sRGB values (0 to 255), undoes the sRGB curve per channel, then converts to Lab;
    // expected and measured colours both go through it, so differences are taken in one space.
    return labOfLinearSrgb({srgbDecode(srgb255[0] / 255.0), srgbDecode(srgb255[1] / 255.0), srgbDecode(srgb255[2] / 255.0)});
}

// CIEDE2000.
double deltaE2000(const Vec& lab1, const Vec& lab2)
{
    const double pi = 3.14159265358979323846;
    auto deg = [pi](double r) { return r * 180 / pi; };
    auto rad = [pi](double d) { return d * pi / 180; };
    // Chroma of each colour before the a* correction; the seventh power of their mean sets how
    // strongly a* is stretched.
    const double c1 = std::hypot(lab1[1], lab1[2]), c2 = std::hypot(lab2[1], lab2[2]);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    // g is 0.5 for neutral colours (mean chroma 0) and falls towards 0 as mean chroma passes 25; a
    // mean chroma of 25 gives 0.5 × (1 − √0.5) ≈ 0.146.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * lab1[1], a2 = (1 + g) * lab2[1];
    const double cp1 = std::hypot(a1, lab1[2]), cp2 = std::hypot(a2, lab2[2]);
    // Hue angle in degrees within [0, 360); an achromatic colour (a and b both 0) gets 0 instead
    // of atan2's result.
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(lab1[2], a1), h2 = hue(lab2[2], a2);
    const double dL = lab2[0] - lab1[0], dC = cp2 - cp1;
    double dh = 0;
    // The hue difference is defined only when both colours have chroma, otherwise it stays 0; it
    // is wrapped into [−180, 180], so 350° against 10° gives 20°, not −340°.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lMean = (lab1[0] + lab2[0]) / 2, cpMean = (cp1 + cp2) / 2;
    // When either chroma is 0 the plain sum is kept; otherwise the mean is taken the short way
    // round, so 350° and 10° average to 0°, not 180°.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180) hMean = (h1 + h2) / 2;
        else hMean = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    // Hue weighting T, then the rotation term RT, which couples the chroma and hue differences
    // around 275°.
    const double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
                     0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7);
    const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7)));
    // The lightness weight is 1 at L = 50 and grows away from it; the chroma and hue weights grow
    // with mean chroma.
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dC / sc) * (dH / sh));
}

// Summary of a set of colour differences; it stays all zero when the set is empty.
struct Stats {
    double mean = 0, p99 = 0, max = 0;
};

// Takes the vector by value because it sorts it; the 99th percentile is the element at index
// floor(0.99 × n), clamped to the last, so 1000 values give index 990 and 50 values give index 49,
// the maximum.
Stats statsOf(std::vector<double> values)
{
    Stats s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    for (double v : values) s.mean += v;
    s.mean /= double(values.size());
    s.p99 = values[std::min(values.size() - 1, size_t(values.size() * 0.99))];
    s.max = values.back();
    return s;
}

// --- Fixtures --------------------------------------------------------------------------------

// 1024 x 512: the test portrait beside a sweep of hues (across) from full colour to white and
// black (down), so that the edges of each gamut are in the picture.
QImage testPicture()
{
    QImage picture(1024, 512, QImage::Format_RGB888);
    QPainter painter(&picture);
    // The portrait is scaled into the left 512 × 512 square; the right half is overwritten pixel
    // by pixel below.
    painter.drawImage(QRect(0, 0, 512, 512), QImage(QString::fromStdString(testing_support::portraitPath())));
    painter.end();
    for (int y = 0; y < 512; ++y)
        for (int x = 512; x < 1024; ++x) {
            // Hue runs from 0 at x = 512 to 359 at x = 1023.
            const int hue = (x - 512) * 359 / 511;
            // The top half raises saturation at full value from 0 (white) at y = 0 to 255 at y =
            // 255; the bottom half keeps full saturation and lowers value from 255 at y = 256 to 0
            // at y = 511.
            const QColor c = y < 256 ? QColor::fromHsv(hue, y, 255) : QColor::fromHsv(hue, 255, 511 - y);
            picture.setPixelColor(x, y, c);
        }
    return picture;
}

// A write failure is recorded as a non-fatal test failure and whatever bytes were written are
// returned, so callers carry on.
QByteArray encoded(const QImage& image, const char* format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Byte helpers for the hand-built layouts below: big-endian for PNG, little-endian for WebP and
// TIFF.
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
QByteArray le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
QByteArray le16(quint16 v) { return QByteArray(1, char(v)) + QByteArray(1, char(v >> 8)); }

// APP2 "ICC_PROFILE" segments of at most `chunk` bytes each, right after the start marker.
QByteArray jpegWithProfile(QByteArray jpeg, const QByteArray& icc, int chunk = 65519)
{
    // Ceiling division; the default 65519 is the most one segment carries: the 65535 maximum of
    // the length field minus 2 for the field itself and 14 for identifier and counters. An empty
    // profile gives count 0 and the JPEG unchanged.
    const int count = (icc.size() + chunk - 1) / chunk;
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        const QByteArray part = icc.mid(i * chunk, chunk);
        // The segment length counts itself (2), the zero-terminated identifier (12), sequence
        // number and total (2) and the data, but not the FF E2 marker.
        const int length = 2 + 12 + 2 + part.size();
        segments += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) +
                    QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + part;
    }
    // Offset 2 is just past the SOI marker, so the profile segments come before every other
    // segment.
    return jpeg.insert(2, segments);
}

// An iCCP chunk after the header chunk.
QByteArray pngWithProfile(QByteArray png, const QByteArray& icc)
{
    // iCCP data is the zlib-compressed profile; compressBound sizes the buffer, which is then cut
    // to the compressed size.
    uLongf packedSize = compressBound(uLong(icc.size()));
    QByteArray packed(int(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(icc.constData()),
             uLong(icc.size()));
    packed.resize(int(packedSize));
    // Profile name "test", its zero terminator, and compression method 0.
    const QByteArray body = QByteArray("iCCP") + QByteArray("test\0\0", 6) + packed;
    // The CRC covers chunk type and data; the length field counts the data only, hence body.size()
    // − 4.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    // 8 + 25 skips the PNG signature and the IHDR chunk (4 length, 4 type, 13 data, 4 CRC), which
    // has to stay first.
    return png.insert(8 + 25, be32(quint32(body.size() - 4)) + body + be32(quint32(crc)));
}

// A simple WebP (one VP8 or VP8L chunk) made an extended one with an ICCP chunk.
QByteArray webpWithProfile(const QByteArray& webp, const QByteArray& icc, QSize size)
{
    // Bytes from 12 on are the first chunk after the RIFF header (RIFF, size, WEBP); this check
    // accepts both VP8 and VP8L.
    EXPECT_TRUE(webp.mid(12, 3) == "VP8");
    const QByteArray image = webp.mid(12);
    // A VP8X chunk of 10 data bytes: flag byte 0x20 marks an ICC profile, three reserved bytes
    // follow, then canvas width and height minus one in 24 bits each.
    QByteArray vp8x = QByteArray("VP8X") + le32(10) + char(0x20) + QByteArray(3, '\0');
    vp8x += le16(quint16(size.width() - 1)) + char(0) + le16(quint16(size.height() - 1)) + char(0);
    QByteArray iccp = QByteArray("ICCP") + le32(quint32(icc.size())) + icc;
    // RIFF chunks are padded to even length while the size field keeps the unpadded length.
    if (icc.size() & 1) iccp += char(0);
    const QByteArray body = QByteArray("WEBP") + vp8x + iccp + image;
    // The RIFF size counts everything after the size field itself.
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// An uncompressed RGB TIFF carrying the profile.
QByteArray tiffWithProfile(const QImage& picture, const QByteArray& icc)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    for (int y = 0; y < rgb.height(); ++y) pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    // Layout: 8-byte header, one IFD of 11 twelve-byte entries plus its 4-byte next-IFD offset,
    // the three BitsPerSample values (6 bytes), the profile padded to even length, then all pixels
    // in one strip; with a 100-byte profile, bits sit at 146, profile at 152, pixels at 252.
    const int entries = 11;
    const quint32 ifd = 8, bits = ifd + 2 + entries * 12 + 4, profile = bits + 6;
    const quint32 data = profile + quint32(icc.size() + (icc.size() & 1));
    // A single SHORT (type 3) sits left-justified in the 4-byte value field; every other entry,
    // offsets included, is written as one 32-bit number.
    auto entry = [](quint16 tag, quint16 type, quint32 count, quint32 value) {
        return le16(tag) + le16(type) + le32(count) + (type == 3 && count == 1 ? le16(quint16(value)) + le16(0) : le32(value));
    };
    QByteArray file = QByteArray("II*\0", 4) + le32(ifd) + le16(entries);
    // Tags in ascending order: width, height, BitsPerSample (offset to three shorts), no
    // compression, RGB photometric, strip offset, 3 samples per pixel, one strip of all rows, its
    // byte count, chunky planar configuration, and the ICC profile as UNDEFINED bytes at its
    // offset.
    file += entry(256, 4, 1, quint32(rgb.width())) + entry(257, 4, 1, quint32(rgb.height())) + entry(258, 3, 3, bits) +
            entry(259, 3, 1, 1) + entry(262, 3, 1, 2) + entry(273, 4, 1, data) + entry(277, 3, 1, 3) +
            entry(278, 4, 1, quint32(rgb.height())) + entry(279, 4, 1, quint32(pixels.size())) +
            entry(284, 3, 1, 1) + entry(34675, 7, quint32(icc.size()), profile);
    // A zero next-IFD offset ends the chain; the 8, 8, 8 that follow land at `bits`.
    file += le32(0) + le16(8) + le16(8) + le16(8) + icc;
    if (icc.size() & 1) file += char(0);
    return file + pixels;
}

// Any format other than jpg, png and webp becomes TIFF; encoded pixels are only tagged with the
// profile afterwards, never converted to it.
QByteArray withProfile(const QImage& picture, const char* format, const QByteArray& icc)
{
    const QString f(format);
    if (f == "jpg") return jpegWithProfile(encoded(picture, "jpg"), icc);
    if (f == "png") return pngWithProfile(encoded(picture, "png"), icc);
    if (f == "webp") return webpWithProfile(encoded(picture, "webp"), icc, picture.size());
    return tiffWithProfile(picture, icc);
}

// A CMYK JPEG of the ink values (C, M, Y, K bytes; 0 is no ink); `adobe` writes Adobe's
// marker and the values inverted, as its programs do.
QByteArray cmykJpeg(const std::vector<uint8_t>& ink, int width, int height, bool adobe, const QByteArray& icc)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    // jpeg_mem_dest allocates the output buffer; its bytes are copied into the QByteArray and the
    // buffer released with free at the end.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // The marker choice is set after jpeg_set_defaults so that call cannot reset it.
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    // The profile goes in after jpeg_start_compress and before the first scan line, where libjpeg
    // takes extra markers.
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    std::vector<uint8_t> row(size_t(width) * 4);
    while (c.next_scanline < c.image_height) {
        // `ink` holds width × height × 4 bytes row by row; with the Adobe marker each value is
        // stored as 255 minus the ink, so no ink is stored as 255.
        const uint8_t* source = ink.data() + size_t(c.next_scanline) * width * 4;
        for (size_t i = 0; i < row.size(); ++i) row[i] = adobe ? uint8_t(255 - source[i]) : source[i];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(memory), int(size));
    free(memory);
    return bytes;
}

// The ink values a CMYK JPEG holds, as decoded (0 is no ink, whatever the file's marker).
std::vector<uint8_t> inkOf(const QByteArray& jpeg)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // Asking for CMYK output keeps libjpeg from converting, so values come back as stored,
    // inverted or not.
    d.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> ink(size_t(d.output_width) * d.output_height * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = ink.data() + size_t(d.output_scanline) * d.output_width * 4;
        jpeg_read_scanlines(&d, &row, 1);
    }
    // saw_Adobe_marker is read before the struct is destroyed; when set, the values are inverted
    // back, so the result means ink either way and matches cmykJpeg's input up to compression
    // loss.
    const bool inverted = d.saw_Adobe_marker;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    if (inverted)
        for (uint8_t& v : ink) v = uint8_t(255 - v);
    return ink;
}

// A missing or unreadable file gives an empty array, which callers check.
QByteArray readAll(const char* path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- The paths that open a photo -------------------------------------------------------------

enum class Path { FullPhoto, Thumbnail, Loader };
// Every path under test; the CMYK, grey and cut-file tests use only the full photo and the loader.
const Path kPaths[] = {Path::FullPhoto, Path::Thumbnail, Path::Loader};
// Any value besides the first two is named as the loader.
const char* nameOf(Path path)
{
    switch (path) {
    case Path::FullPhoto: return "browser full photo";
    case Path::Thumbnail: return "browser thumbnail";
    default: return "command line / drop";
    }
}

// Thumbnails are asked for at 256, so they come back smaller than the stored picture; callers size
// their references from the opened image.
QImage openThrough(Path path, const QString& file)
{
    switch (path) {
    case Path::FullPhoto: return PhotoImageManager::decodeFullImage(file).image;
    case Path::Thumbnail: return PhotoImageManager::decodeThumbnail(file, 256);
    default: return loadImageFromUrl(QUrl::fromLocalFile(file));
    }
}

// The file's pixels as stored, at `size`, with no colour management.
QImage storedPixels(const QString& file, QSize size)
{
    // Auto-transform keeps the orientation consistent with the opened image; the reader scales
    // only when the size differs, as for thumbnails.
    QImageReader reader(file);
    reader.setAutoTransform(true);
    if (reader.size() != size) reader.setScaledSize(size);
    QImage image = reader.read();
    // Clearing the colour space before converting keeps convertToFormat from converting colours,
    // so the bytes are the values as stored.
    image.setColorSpace(QColorSpace());
    return image.convertToFormat(QImage::Format_RGB888);
}

// The largest difference of one channel between two pictures of the same size (-1 when the
// sizes differ).
int largestDifference(const QImage& a, const QImage& b)
{
    // The −1 for differing sizes makes any EXPECT_EQ against 0 fail instead of comparing
    // mismatched pictures.
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

// Differences of an opened photo against the oracle applied to its stored pixels (every
// other pixel of every other row; the expected picture whole).
std::vector<double> differences(const QImage& opened, const QImage& stored, const Oracle& oracle, QImage* expected)
{
    std::vector<double> d;
    // `stored` must already be Format_RGB888 at the opened size, as storedPixels gives, since its
    // scan lines are read three bytes per pixel.
    const QImage got = opened.convertToFormat(QImage::Format_RGB888);
    *expected = QImage(stored.size(), QImage::Format_RGB888);
    for (int y = 0; y < stored.height(); ++y) {
        const uint8_t* s = stored.constScanLine(y);
        const uint8_t* g = got.constScanLine(y);
        uint8_t* e = expected->scanLine(y);
        for (int x = 0; x < stored.width(); ++x) {
            // The oracle maps one pixel's stored bytes to the sRGB values, on a 0 to 255 scale,
            // the opened photo should show; rounded, they fill the expected picture.
            const Vec want = oracle(s + 3 * x);
            const Vec have{double(g[3 * x]), double(g[3 * x + 1]), double(g[3 * x + 2])};
            for (int c = 0; c < 3; ++c) e[3 * x + c] = uint8_t(std::lround(want[c]));
            // (x | y) even means x and y are both even, so one pixel in four is measured; 256 ×
            // 128 gives 8192 samples.
            if ((x | y) % 2 == 0) d.push_back(deltaE2000(labOf(want), labOf(have)));
        }
    }
    return d;
}

// Stored | opened | expected | difference x 16, side by side.
void writeComparison(const std::string& name, const QImage& stored, const QImage& opened, const QImage& expected)
{
    const int w = stored.width(), h = stored.height();
    QImage strip(w * 4, h, QImage::Format_RGB888);
    QPainter painter(&strip);
    painter.drawImage(0, 0, stored);
    painter.drawImage(w, 0, opened.convertToFormat(QImage::Format_RGB888));
    painter.drawImage(2 * w, 0, expected);
    painter.end();
    const QImage got = opened.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(got.constScanLine(y)[3 * x + c]) - int(expected.constScanLine(y)[3 * x + c]));
                // The fourth panel shows each channel's difference times 16, capped at 255: a
                // difference of 3 shows as 48, 16 or more as 255.
                strip.scanLine(y)[3 * (3 * w + x) + c] = uint8_t(std::min(255, d * 16));
            }
    testing_support::saveQImagePng(strip, kArea, name + ".png");
}

// Records the program's warnings while it lives.
class WarningCapture {
public:
    // The list is static so the plain-function handler can reach it; each capture clears it, so
    // only messages from its own lifetime remain.
    WarningCapture()
    {
        lines().clear();
        // The previous handler is kept and put back by the destructor; captured messages are not
        // passed on to it.
        previous_ = qInstallMessageHandler(&record);
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    QString text() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines().join('\n');
    }

private:
    static QStringList& lines()
    {
        static QStringList recorded;
        return recorded;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void record(QtMsgType type, const QMessageLogContext&, const QString& line)
    {
        // Debug messages are dropped, every other type is kept; the lock serialises appends from
        // whichever thread logs.
        if (type == QtDebugMsg) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().append(line);
    }
    QtMessageHandler previous_ = nullptr;
};

// Each test gets its own temporary directory, removed with the fixture, so files of the same name
// in different tests never meet.
class PhotoColour : public ::testing::Test {
protected:
    // A failed open is a non-fatal failure; the path is returned anyway and the later open of that
    // file then fails or reads nothing.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(PhotoColour, TaggedPhotosComeOutInSrgbOnEveryPath)
{
    // Mean CIEDE2000 at most 1, 99th percentile at most 3, against the conversion done here
    // from the profile's published primaries, white point and curve (lossy formats are
    // compared on the pixels they decode to).
    const QImage picture = testPicture();
    // Each space, path and format must meet the thresholds on its own; the figures pooled per path
    // are only printed.
    const Space* sources[] = {&kAdobe, &kDisplayP3, &kProPhoto};
    const char* formats[] = {"jpg", "png", "tif", "webp"};
    for (const Space* source : sources) {
        const QByteArray icc = profileOf(*source);
        const Oracle oracle(*source);
        for (const Path path : kPaths) {
            std::vector<double> all;
            for (const char* format : formats) {
                // The same file is rewritten for each path, named after the space and the format
                // string.
                const QString file = write(QString("%1.%2").arg(source->name, format), withProfile(picture, format, icc));
                const QImage opened = openThrough(path, file);
                ASSERT_FALSE(opened.isNull()) << source->name << " " << format << " " << nameOf(path);
                // The reference is the file's own decoded pixels, so JPEG and WebP loss is on both
                // sides and only the colour conversion is measured.
                const QImage stored = storedPixels(file, opened.size());
                QImage expected;
                const std::vector<double> d = differences(opened, stored, oracle, &expected);
                const Stats s = statsOf(d);
                EXPECT_LE(s.mean, 1.0) << source->name << " " << format << " " << nameOf(path);
                EXPECT_LE(s.p99, 3.0) << source->name << " " << format << " " << nameOf(path);
                all.insert(all.end(), d.begin(), d.end());
                // The comparison pictures and the unmanaged check depend only on space and format,
                // so they run once each, on the loader path.
                if (path != Path::Loader) continue;
                writeComparison(std::string(source->name) + "-" + format, stored, opened, expected);
                // Without colour management the same photo is far off: the test can tell.
                const Stats unmanaged = statsOf(differences(stored, stored, oracle, &expected));
                // Passing the stored pixels as the opened ones measures what no conversion would
                // give; a mean above 1.5 shows the 1.0 threshold tells managed from unmanaged
                // output.
                EXPECT_GT(unmanaged.mean, 1.5) << source->name << " " << format;
                std::printf("colour: %-15s %-4s without colour management: dE2000 mean %.3f  p99 %.3f  max %.3f\n",
                            source->name, format, unmanaged.mean, unmanaged.p99, unmanaged.max);
            }
            const Stats s = statsOf(all);
            std::printf("colour: %-15s %-22s dE2000 mean %.3f  p99 %.3f  max %.3f\n", source->name, nameOf(path),
                        s.mean, s.p99, s.max);
        }
    }
}

TEST_F(PhotoColour, APictureHandedOverByTheCameraIsConvertedToo)
{
    // The sibling camera leaves an Adobe RGB (1998) picture on the hand-over pasteboard.
    NamedPasteboard::setStoreDirectory(dir.filePath("pasteboards"));
    // Scaled to 512 × 256 and labelled Adobe RGB; setColorSpace only labels the pixels, it does
    // not change them.
    QImage picture = testPicture().scaled(512, 256);
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    std::optional<NamedPasteboard> board = NamedPasteboard::findOrCreate(KSPasteboard::kPasteboardName);
    ASSERT_TRUE(board && board->setImage(picture));
    // The pasted image is taken, and the pasteboard cleared and its store directory reset, before
    // any colour is checked.
    ASSERT_TRUE(KSPasteboard::shared().readContentsFromApp("Snapfen"));
    const QImage handed = KSPasteboard::shared().pasteImage();
    KSPasteboard::shared().clearContents();
    NamedPasteboard::setStoreDirectory(QString());

    // With the label removed, the picture's bytes are the Adobe RGB values the oracle converts.
    picture.setColorSpace(QColorSpace());
    QImage expected;
    const Stats s = statsOf(differences(handed, picture.convertToFormat(QImage::Format_RGB888), Oracle(kAdobe), &expected));
    std::printf("colour: %-15s %-22s dE2000 mean %.3f  p99 %.3f  max %.3f\n", kAdobe.name, "hand-over", s.mean, s.p99,
                s.max);
    EXPECT_LE(s.mean, 1.0);
    EXPECT_LE(s.p99, 3.0);
}

TEST_F(PhotoColour, CmykJpegsGoThroughTheirProfileOrTheDefaultOne)
{
    // Ink sweeps: cyan, magenta and yellow across, black down, in four bands.
    const int w = 512, h = 256;
    std::vector<uint8_t> ink(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = ink.data() + (size_t(y) * w + x) * 4;
            // Four bands of 128 columns; `along` rises from 0 to 255 across each band, so x = 191
            // is band 1 with along = 63 × 255 / 127 = 126.
            const int band = x * 4 / w, along = (x % (w / 4)) * 255 / (w / 4 - 1);
            // Band 0 sweeps cyan, band 1 magenta over 40 cyan, band 2 falling yellow over 30
            // magenta, band 3 cyan and magenta together with yellow falling; yellow is 20 where it
            // does not sweep.
            p[0] = uint8_t(band == 0 || band == 3 ? along : (band == 1 ? 40 : 0));
            p[1] = uint8_t(band == 1 || band == 3 ? along : (band == 2 ? 30 : 0));
            p[2] = uint8_t(band == 2 || band == 3 ? 255 - along : 20);
            // Black rises from 0 at the top to 191 at the bottom (255 × 255 / 255 × 3 / 4), so no
            // row carries full black.
            p[3] = uint8_t(y * 255 / (h - 1) * 3 / 4);
        }
    const QByteArray tagged = readAll(kTaggedCmykProfile), fallback = readAll(kDefaultCmykProfile);
    ASSERT_FALSE(tagged.isEmpty()) << kTaggedCmykProfile;
    ASSERT_FALSE(fallback.isEmpty()) << kDefaultCmykProfile;
    // With two different profiles, matching the expected one also shows the other was not used.
    ASSERT_NE(tagged, fallback);

    struct Case {
        const char* name;
        bool adobe;
        QByteArray icc;        // embedded
        QByteArray expectBy;   // the profile the result must match
    };
    // Tagged files must follow their own profile and untagged ones the default CMYK profile, with
    // and without the Adobe inversion.
    const Case cases[] = {
        {"cmyk-tagged", false, tagged, tagged},
        {"cmyk-tagged-adobe-inverted", true, tagged, tagged},
        {"cmyk-untagged", false, QByteArray(), fallback},
        {"cmyk-untagged-adobe-inverted", true, QByteArray(), fallback},
    };
    for (const Case& c : cases) {
        const QByteArray jpeg = cmykJpeg(ink, w, h, c.adobe, c.icc);
        const QString file = write(QString(c.name) + ".jpg", jpeg);
        // LittleCMS straight from the decoded ink to sRGB, as the reference.
        std::vector<uint8_t> decodedInk = inkOf(jpeg);
        cmsHPROFILE cmyk = cmsOpenProfileFromMem(c.expectBy.constData(), cmsUInt32Number(c.expectBy.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // Perceptual intent, no flags; the opened photo must agree with this transform within one
        // level per channel.
        cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);
        QImage expected(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            cmsDoTransform(transform, decodedInk.data() + size_t(y) * w * 4, expected.scanLine(y), cmsUInt32Number(w));
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
        // The plain formula (ink taken from white), which is what a decoder without colour
        // management shows.
        QImage plain(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = decodedInk.data() + (size_t(y) * w + x) * 4;
                for (int k = 0; k < 3; ++k)
                    plain.scanLine(y)[3 * x + k] = uint8_t((255 - p[k]) * (255 - p[3]) / 255);
            }

        for (const Path path : {Path::FullPhoto, Path::Loader}) {
            // The opened image must keep the full 512 × 256 size for the pixel-by-pixel match,
            // which is why thumbnails are not among the paths here.
            const QImage opened = openThrough(path, file).convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(opened.size(), QSize(w, h)) << c.name << " " << nameOf(path);
            int worst = 0;
            std::vector<double> d, plainD;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* a = opened.constScanLine(y) + 3 * x;
                    const uint8_t* b = expected.constScanLine(y) + 3 * x;
                    const uint8_t* n = plain.constScanLine(y) + 3 * x;
                    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
                    const Vec want{double(b[0]), double(b[1]), double(b[2])};
                    d.push_back(deltaE2000(labOf(want), labOf({double(a[0]), double(a[1]), double(a[2])})));
                    plainD.push_back(deltaE2000(labOf(want), labOf({double(n[0]), double(n[1]), double(n[2])})));
                }
            // Only the worst channel difference is asserted; the CIEDE2000 figures are printed.
            EXPECT_LE(worst, 1) << c.name << " " << nameOf(path);
            const Stats s = statsOf(d), p = statsOf(plainD);
            std::printf("colour: %-28s %-22s dE2000 mean %.3f  p99 %.3f  max %.3f (plain formula: mean %.2f)\n",
                        c.name, nameOf(path), s.mean, s.p99, s.max, p.mean);
            // Here the first panel of the comparison shows the plain formula instead of stored
            // pixels.
            if (path == Path::Loader) writeComparison(c.name, plain, opened, expected);
        }
    }
}

TEST_F(PhotoColour, ABrokenProfileIsNamedInTheLogAndThePhotoTakenAsSrgb)
{
    const QImage picture = testPicture().scaled(256, 128);
    QByteArray garbage(3000, '\0');
    // A fixed 3000-byte pattern that is no ICC profile.
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 37 + 11);
    const QByteArray adobe = profileOf(kAdobe);
    const QByteArray plainJpeg = encoded(picture, "jpg");
    struct Case {
        const char* name;
        QByteArray file;
        const char* says;
    };
    // "a segment missing" cuts the first 218-byte APP2 segment (2 marker, 2 length, 14 identifier
    // and counters, 200 data) from a profile split into 200-byte parts; "damaged compression"
    // overwrites 8 bytes starting 4 bytes into the iCCP zlib data, past IHDR, the chunk length and
    // type and the 6 name bytes.
    const Case cases[] = {
        {"not a profile", jpegWithProfile(plainJpeg, garbage), "damaged"},
        {"a segment missing", jpegWithProfile(plainJpeg, adobe, 200).remove(2, 2 + 200 + 16), "missing"},
        {"damaged compression", pngWithProfile(encoded(picture, "png"), adobe).replace(8 + 25 + 8 + 6 + 4, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"),
         "damaged"},
        {"a CMYK profile on RGB pixels", jpegWithProfile(plainJpeg, readAll(kTaggedCmykProfile)), "CMYK"},
    };
    for (const Case& c : cases) {
        // Every case and path reuses one file whose extension says nothing of the format, so the
        // decoders must go by content.
        const QString file = write("broken.bin", c.file);
        for (const Path path : kPaths) {
            // A fresh capture for each path, so each path's own warning is checked.
            WarningCapture log;
            const QImage opened = openThrough(path, file);
            ASSERT_FALSE(opened.isNull()) << c.name << " " << nameOf(path);
            // The photo must still open with its stored pixels untouched, that is taken as sRGB,
            // and the log must name the profile, the kind of damage and the sRGB fallback.
            EXPECT_EQ(largestDifference(opened, storedPixels(file, opened.size())), 0) << c.name << " " << nameOf(path);
            EXPECT_TRUE(log.text().contains("colour profile")) << c.name << ": " << log.text().toStdString();
            EXPECT_TRUE(log.text().contains(c.says)) << c.name << ": " << log.text().toStdString();
            EXPECT_TRUE(log.text().contains("sRGB")) << c.name << ": " << log.text().toStdString();
        }
    }
}

TEST_F(PhotoColour, GreyPhotosGoThroughTheirGreyProfile)
{
    // A grey ramp tagged with a grey profile of gamma 1.8 (D50 white): each grey v becomes
    // the sRGB grey of the same luminance, (v / 255)^1.8.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    // Grey profile with D50 white and a 1.8 power curve, saved with the same two-call size query
    // as profileOf.
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(grey, nullptr, &size);
    QByteArray icc(int(size), '\0');
    cmsSaveProfileToMem(grey, icc.data(), &size);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(curve);

    // Column x holds grey x in all 16 rows.
    QImage ramp(256, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < 256; ++x) ramp.scanLine(y)[x] = uint8_t(x);
    for (const char* format : {"jpg", "png"}) {
        const QString file = write(QString("grey.%1").arg(format), withProfile(ramp, format, icc));
        for (const Path path : {Path::FullPhoto, Path::Loader}) {
            const QImage opened = openThrough(path, file).convertToFormat(QImage::Format_RGB888);
            const QImage stored = storedPixels(file, opened.size());
            int worst = 0;
            for (int x = 0; x < 256; ++x) {
                // Expected grey is the sRGB-encoded luminance of the stored value, so JPEG loss is
                // allowed for: stored 128 gives (128/255)^1.8 ≈ 0.289, encoded ≈ 0.574, about 146;
                // row 8 is checked.
                const double want = 255 * srgbEncode(std::pow(stored.pixelColor(x, 8).red() / 255.0, 1.8));
                // All three channels must equal that grey within one level.
                for (int c = 0; c < 3; ++c) worst = std::max(worst, int(std::lround(std::fabs(opened.constScanLine(8)[3 * x + c] - want))));
            }
            EXPECT_LE(worst, 1) << format << " " << nameOf(path);
        }
    }
}

TEST_F(PhotoColour, AnSrgbProfileChangesNothing)
{
    const QImage picture = testPicture().scaled(256, 128);
    // An sRGB-tagged PNG must open byte for byte as stored on every path, thumbnails included.
    const QString file = write("srgb.png", pngWithProfile(encoded(picture, "png"), profileOf(kSrgb)));
    for (const Path path : kPaths) {
        const QImage opened = openThrough(path, file);
        EXPECT_EQ(largestDifference(opened, storedPixels(file, opened.size())), 0) << nameOf(path);
    }
}

TEST_F(PhotoColour, EveryPathKeepsTheSameDecodeBudget)
{
    // A WebP of 3.9 KB whose header claims 10000 x 10000: decoding it whole would take
    // 400 MB before the reduction. Refused from its header on every path.
    QByteArray vp8l("\x2f", 1);
    // VP8L header after the 0x2f signature byte: width − 1 in the low 14 bits, height − 1 in the
    // next 14, the rest zero; 10000 × 10000 × 4 bytes per pixel is the 400 MB named above.
    const quint32 bits = quint32(10000 - 1) | quint32(10000 - 1) << 14;
    vp8l += le32(bits);
    // The 3900 zero bytes after the header are never decoded when the header is refused.
    vp8l += QByteArray(3900, '\0');
    const QByteArray body = QByteArray("WEBP") + "VP8L" + le32(quint32(vp8l.size())) + vp8l;
    const QString claim = write("claims-10000.webp", QByteArray("RIFF") + le32(quint32(body.size())) + body);
    {
        // The decoder reports the size claimed in the header, and fitsBudget must say no when
        // asked with 4096 × 4096.
        kit::PhotoDecoder decoder(claim);
        ASSERT_EQ(decoder.storedSize(), QSize(10000, 10000));
        EXPECT_FALSE(decoder.fitsBudget(QSize(4096, 4096)));
    }
    QString why;
    // Each path refuses in its own way: the loader with a reason, the full decode with an error
    // message, the thumbnail with a null image.
    EXPECT_TRUE(loadImageFromUrl(QUrl::fromLocalFile(claim), &why).isNull());
    EXPECT_TRUE(why.contains("it claims 10000 x 10000 pixels, more than its")) << why.toStdString();
    EXPECT_EQ(PhotoImageManager::decodeFullImage(claim).error, "This photo is too large to edit.");
    EXPECT_TRUE(PhotoImageManager::decodeThumbnail(claim, 256).isNull());

    // A real photo of 45 megapixels (8192 x 5464), progressive, tagged Adobe RGB: it opens on
    // every path, reduced to 4096 on its long side for the editor.
    QImage big(8192, 5464, QImage::Format_RGB888);
    // A smooth 8192 × 5464 pattern (about 44.8 million pixels): red steps every 32 columns, green
    // every 32 rows, blue every 64 along the diagonal.
    for (int y = 0; y < big.height(); ++y) {
        uint8_t* row = big.scanLine(y);
        for (int x = 0; x < big.width(); ++x) {
            row[3 * x] = uint8_t(x >> 5);
            row[3 * x + 1] = uint8_t(y >> 5);
            row[3 * x + 2] = uint8_t((x + y) >> 6);
        }
    }
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(big));
    }
    // The raw picture (about 134 MB) and then the encoded bytes are released once written, before
    // any decode runs.
    big = QImage();
    const QString photo = write("45mp.jpg", jpegWithProfile(progressive, profileOf(kAdobe)));
    progressive.clear();
    const QImage loaded = loadImageFromUrl(QUrl::fromLocalFile(photo), &why);
    // The loader and the full decode must both keep 8192 × 5464; the loader's reason is printed on
    // failure.
    EXPECT_EQ(loaded.size(), QSize(8192, 5464)) << why.toStdString();
    EXPECT_EQ(PhotoImageManager::decodeFullImage(photo).image.size(), QSize(8192, 5464));
    EXPECT_FALSE(PhotoImageManager::decodeThumbnail(photo, 256).isNull());
}

TEST_F(PhotoColour, AFileCutShortOpensWithItsLowerPartGreyAndSaysSo)
{
    const QImage picture = testPicture();
    const QByteArray jpeg = encoded(picture, "jpg");
    const QByteArray png = encoded(picture, "png");
    // The whole JPEG is the reference for the top rows of both cut files.
    const QString whole = write("whole.jpg", jpeg);
    struct Case {
        const char* name;
        QByteArray file;
        bool incomplete;
    };
    // A JPEG followed by a second, smaller JPEG must count as complete: bytes after the image's
    // end do not make it incomplete.
    const Case cases[] = {
        {"jpeg cut at half", jpeg.left(jpeg.size() / 2), true},
        {"png cut at half", png.left(png.size() / 2), true},
        {"whole jpeg", jpeg, false},
        {"jpeg with data after its end", jpeg + encoded(picture.scaled(64, 32), "jpg"), false},
    };
    for (const Case& c : cases) {
        // Names such as cut-jpeg-cut-at-half carry no extension.
        const QString file = write(QString("cut-%1").arg(c.name).replace(' ', '-'), c.file);
        for (const Path path : {Path::FullPhoto, Path::Loader}) {
            const QImage opened = openThrough(path, file);
            ASSERT_FALSE(opened.isNull()) << c.name << " " << nameOf(path);
            EXPECT_EQ(kit::isIncompletePhoto(opened), c.incomplete) << c.name << " " << nameOf(path);
            if (!c.incomplete) continue;
            // The bottom rows are grey; the top rows are the photo.
            const QImage rgb = opened.convertToFormat(QImage::Format_RGB888);
            int notGrey = 0;
            // Every channel of the last 20 rows must lie within 3 of 128.
            for (int y = rgb.height() - 20; y < rgb.height(); ++y)
                for (int x = 0; x < rgb.width() * 3; ++x) notGrey += std::abs(int(rgb.constScanLine(y)[x]) - 128) > 3;
            EXPECT_EQ(notGrey, 0) << c.name << " " << nameOf(path);
            // The top 20 rows are compared with the whole JPEG decoded at the same size; fewer
            // than 20 % of channel values may differ by more than 12, which leaves room for JPEG
            // loss, also against the cut PNG.
            const QImage reference = storedPixels(whole, rgb.size());
            int off = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < rgb.width() * 3; ++x)
                    off += std::abs(int(rgb.constScanLine(y)[x]) - int(reference.constScanLine(y)[x])) > 12;
            EXPECT_LT(off, rgb.width() * 3 * 20 / 100) << c.name << " " << nameOf(path);
            // Only the loader's result is saved, once per cut file.
            if (path == Path::Loader)
                testing_support::saveQImagePng(rgb, kArea, QString("cut-%1.png").arg(c.name).replace(' ', '-').toStdString());
        }
    }
}
