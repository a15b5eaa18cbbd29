#pragma once
// HEIF pictures for the tests, made as a phone's are: with heif-enc (Debian's
// libheif-examples) from a PNG (its ICC profile and alpha carried over) or from a JPEG (its
// Exif carried over), or with libheif's encoder where heif-enc has no option (a picture
// stored sideways with a rotation property). And the measure the tests compare the lossy
// result with.

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <libheif/heif.h>

#include <cmath>
#include <cstring>

namespace heif_fixtures {

// Runs heif-enc on `input`, writing `output`; its messages when it fails.
inline QString runHeifEnc(const QString& input, const QString& output, const QStringList& extra = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("heif-enc", QStringList(extra) << "-o" << output << input);
    if (!process.waitForFinished(120000)) return "heif-enc did not finish: " + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFile::exists(output))
        return "heif-enc failed: " + QString::fromLocal8Bit(process.readAll());
    return QString();
}

// The picture written as PNG (with its colour space as an ICC profile, and its alpha) and
// encoded by heif-enc at `quality`, with a stored thumbnail of `thumbnail` pixels when
// that is not 0. An empty string, or why it failed.
inline QString writeHeicFromPng(const QImage& image, const QString& path, int quality = 90, int thumbnail = 0,
                                const QStringList& extra = {})
{
    const QString png = path + ".source.png";
    if (!image.save(png, "PNG")) return "the PNG could not be written";
    QStringList options = QStringList{"-q", QString::number(quality)} + extra;
    if (thumbnail > 0) options << "-t" << QString::number(thumbnail);
    const QString error = runHeifEnc(png, path, options);
    QFile::remove(png);
    return error;
}

// An Exif block (APP1 payload) that holds only an orientation tag.
inline QByteArray exifWithOrientation(int orientation)
{
    QByteArray exif("Exif\0\0", 6);
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,   // big-endian header, first directory at 8
                         0, 1,                          // one entry
                         0x01, 0x12, 0, 3, 0, 0, 0, 1,  // Orientation, SHORT, one value
                         0, char(orientation), 0, 0,    //
                         0, 0, 0, 0};                   // no next directory
    exif.append(tiff, sizeof tiff);
    return exif;
}

// The picture written as a JPEG whose Exif says `orientation`, encoded by heif-enc, which
// keeps that Exif in the HEIF file (and stores the pixels as they are, with no rotation).
inline QString writeHeicWithExifOrientation(const QImage& image, const QString& path, int orientation,
                                            int quality = 90)
{
    QByteArray jpeg;
    {
        QFile::remove(path + ".source.jpg");
        if (!image.convertToFormat(QImage::Format_RGB32).save(path + ".source.jpg", "JPEG", 97))
            return "the JPEG could not be written";
        QFile file(path + ".source.jpg");
        if (!file.open(QIODevice::ReadOnly)) return "the JPEG could not be read back";
        jpeg = file.readAll();
    }
    const QByteArray exif = exifWithOrientation(orientation);
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    jpeg.insert(2, segment);   // right after the start-of-image marker
    const QString source = path + ".source.jpg";
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(jpeg) != jpeg.size())
            return "the JPEG could not be written";
    }
    const QString error = runHeifEnc(source, path, {"-q", QString::number(quality)});
    QFile::remove(source);
    return error;
}

// The orientation the Exif block of a HEIF file says (as exifWithOrientation writes it), or
// 0 when it has none.
inline int exifOrientationIn(const QString& path)
{
    heif_context* context = heif_context_alloc();
    int orientation = 0;
    heif_image_handle* primary = nullptr;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok) {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &id, 1) == 1) {
            QByteArray exif(qsizetype(heif_image_handle_get_metadata_size(primary, id)), 0);
            heif_image_handle_get_metadata(primary, id, exif.data());
            const qsizetype at = exif.indexOf(QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00", 9));
            if (at >= 0 && at + 9 < exif.size()) orientation = uchar(exif[at + 9]);
        }
        heif_image_handle_release(primary);
    }
    heif_context_free(context);
    return orientation;
}

// Bits a luma sample of the file's primary image has; 0 when unreadable.
inline int lumaBitsIn(const QString& path)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* primary = nullptr;
    int bits = 0;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok) {
        bits = heif_image_handle_get_luma_bits_per_pixel(primary);
        heif_image_handle_release(primary);
    }
    heif_context_free(context);
    return bits;
}

// The picture (RGB) encoded with libheif's HEVC encoder as the file's stored pixels, with a
// rotation property saying how they are shown (an Exif orientation value; 6: turned a
// quarter clockwise), and with a colour description of these primaries (as video states
// them; 0: none) and the sRGB curve; with a thumbnail of `thumbnail` pixels when that is
// not 0, its rotation property saying `thumbnailOrientation`.
inline QString writeHeicWithLibheif(const QImage& stored, const QString& path, heif_orientation orientation,
                                    int primaries = 0, int quality = 90, int thumbnail = 0,
                                    heif_orientation thumbnailOrientation = heif_orientation_normal)
{
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code)
        return "no image";
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), rgb.width() * 3);
    heif_color_profile_nclx* nclx = nullptr;
    if (primaries) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, heif_transfer_characteristic_IEC_61966_2_1);
        heif_nclx_color_profile_set_matrix_coefficients(nclx, heif_matrix_coefficients_ITU_R_BT_601_6);
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QString error;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code) {
        error = "no HEVC encoder";
    } else {
        heif_encoder_set_lossy_quality(encoder, quality);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = orientation;
        options->macOS_compatibility_workaround = 0;   // no grid around a single image
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0;   // the description is written
        heif_image_handle* handle = nullptr;
        const heif_error e = heif_context_encode_image(context, image, encoder, options, &handle);
        if (e.code) error = e.message;
        if (handle && thumbnail > 0) {
            options->image_orientation = thumbnailOrientation;
            if (heif_context_encode_thumbnail(context, image, handle, encoder, options, thumbnail, nullptr).code)
                error = "no thumbnail";
        }
        if (handle) heif_image_handle_release(handle);
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
        if (error.isEmpty() && heif_context_write_to_file(context, QFile::encodeName(path).constData()).code)
            error = "the file could not be written";
    }
    if (nclx) heif_nclx_color_profile_free(nclx);
    heif_context_free(context);
    heif_image_release(image);
    return error;
}

// Peak signal-to-noise ratio (dB) of `decoded` against `source` over R, G and B (alpha, when
// both have it, too), and the mean absolute error in 8-bit levels.
struct Difference {
    double psnr = 0;
    double meanError = 255;
};

inline Difference compare(const QImage& decoded, const QImage& source, bool withAlpha = false)
{
    Difference d;
    if (decoded.size() != source.size()) return d;
    const QImage a = decoded.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = source.convertToFormat(QImage::Format_RGBA8888);
    const int channels = withAlpha ? 4 : 3;
    double squared = 0, absolute = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const double e = double(p[x * 4 + c]) - q[x * 4 + c];
                squared += e * e;
                absolute += std::abs(e);
            }
    }
    const double n = double(a.width()) * a.height() * channels;
    d.meanError = absolute / n;
    d.psnr = squared == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (squared / n));
    return d;
}

} // namespace heif_fixtures
