#include "FinishedPhotoFile.h"

#include "PhotoMetadata.h"
#include "kit/FileProblem.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace FinishedPhotoFile {
namespace {
// Room for "-lumetta-9999.jpg" within the 255 bytes a file name may have.
constexpr int kMaxStemBytes = 200;
constexpr const char* kSuffix = "-lumetta";
// The bytes coded between two writes to the file.
constexpr size_t kWriteBytes = 256 * 1024;
} // namespace

QString stem(const QString& sourceName, const QDateTime& now)
{
    QString base = QFileInfo(sourceName).completeBaseName();
    // A saved copy edited again is numbered beside the first copy, not named twice.
    static const QRegularExpression copy("-lumetta(-\\d+)?$");
    base.remove(copy);
    // A leading dot would hide the file from the library (and from the file manager).
    while (base.startsWith('.')) base.remove(0, 1);
    base = base.trimmed();
    while (base.toUtf8().size() > kMaxStemBytes) base.chop(1);
    if (base.isEmpty()) return "Lumetta_" + now.toString("yyyyMMdd_HHmmss");
    return base + kSuffix;
}

QString fileName(const QString& stem, int n)
{
    return stem + (n > 1 ? "-" + QString::number(n) : QString()) + ".jpg";
}

Pixels Pixels::of(const QImage& image)
{
    Pixels pixels;
    if (image.isNull()) return pixels;
    pixels.size = image.size();
    pixels.bandRows = std::clamp((4 << 20) / std::max(1, image.width() * 4), 1, image.height());
    pixels.read = [image](int y, int rows, QImage* band) {
        *band = image.copy(0, y, image.width(), rows);
        return !band->isNull();
    };
    return pixels;
}

namespace {

// Where the coded bytes go: the headers are gathered first, to be tagged with the metadata
// before anything is written; then the file takes the bytes kWriteBytes at a time.
struct Destination {
    jpeg_destination_mgr manager{};
    int fd = -1;
    QString folder;                 // for the test fault of the folder's writers
    std::vector<JOCTET> buffer = std::vector<JOCTET>(kWriteBytes);
    bool gatheringHeaders = true;
    QByteArray headers;
    int error = 0;                  // the first write's failure (an error number)

    size_t pending() const { return buffer.size() - manager.free_in_buffer; }
    void restart()
    {
        manager.next_output_byte = buffer.data();
        manager.free_in_buffer = buffer.size();
    }
    // Writes bytes whole; after a failure nothing more.
    void write(const JOCTET* bytes, size_t count)
    {
        if (error) return;
        if (const int fault = kit::injectedFault(folder)) {
            error = fault;
            return;
        }
        while (count > 0) {
            const ssize_t wrote = ::write(fd, bytes, count);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error = wrote < 0 ? errno : EIO;
                return;
            }
            bytes += wrote;
            count -= size_t(wrote);
        }
    }
    void flush()
    {
        if (gatheringHeaders) headers.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(pending()));
        else write(buffer.data(), pending());
        restart();
    }

    static Destination& of(j_compress_ptr cinfo) { return *reinterpret_cast<Destination*>(cinfo->dest); }
    static void init(j_compress_ptr cinfo) { of(cinfo).restart(); }
    static boolean empty(j_compress_ptr cinfo)
    {
        // The whole buffer is due, whatever free_in_buffer says.
        Destination& d = of(cinfo);
        d.manager.free_in_buffer = 0;
        d.flush();
        return TRUE;
    }
    static void term(j_compress_ptr cinfo) { of(cinfo).flush(); }
};

struct ErrorExit {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};

    static void exit(j_common_ptr cinfo)
    {
        auto* self = reinterpret_cast<ErrorExit*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, self->message);
        std::longjmp(self->jump, 1);
    }
    static void quiet(j_common_ptr) {}
};

// The JPEG header fields Qt's writer takes from an image: its resolution (in dots per inch
// when that is the closer whole number, else per centimetre) and its text as comments.
void describe(jpeg_compress_struct& cinfo, const QImage& first)
{
    const double inchX = first.dotsPerMeterX() * 2.54 / 100.0, inchY = first.dotsPerMeterY() * 2.54 / 100.0;
    const double cmX = first.dotsPerMeterX() / 100.0, cmY = first.dotsPerMeterY() / 100.0;
    const double offInch = std::abs(inchX - qRound(inchX)) + std::abs(inchY - qRound(inchY));
    const double offCm = (std::abs(cmX - qRound(cmX)) + std::abs(cmY - qRound(cmY))) * 2.54;
    if (offInch < offCm) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(qRound(inchX));
        cinfo.Y_density = UINT16(qRound(inchY));
    } else {
        cinfo.density_unit = 2;
        cinfo.X_density = UINT16((first.dotsPerMeterX() + 50) / 100);
        cinfo.Y_density = UINT16((first.dotsPerMeterY() + 50) / 100);
    }
}

std::vector<QByteArray> comments(const QImage& first)
{
    std::vector<QByteArray> out;
    for (const QString& key : first.textKeys()) {
        QByteArray comment = key.toUtf8();
        if (!comment.isEmpty()) comment += ": ";
        comment += first.text(key).toUtf8();
        if (comment.size() > 65530) comment.truncate(65530);
        out.push_back(comment);
    }
    return out;
}

// The coding itself, in a frame of its own without objects to destroy: libjpeg's errors
// leave it by a long jump. The rows are R, G, B bytes of RGB32 bands as the loop converts them.
struct Coding {
    jpeg_compress_struct cinfo{};
    ErrorExit errors;
    Destination destination;
    const Pixels* pixels = nullptr;
    const QVariantMap* metadata = nullptr;
    QString failure;
    int failureErrno = 0;
};

bool nextBand(Coding& c, int y, QImage* band)
{
    const int rows = std::min(c.pixels->bandRows, c.pixels->size.height() - y);
    QImage read;
    if (!c.pixels->read(y, rows, &read) || read.width() != c.pixels->size.width() || read.height() != rows) {
        c.failure = "the photo's pixels could not be read";
        return false;
    }
    // As Qt's writer takes them: RGB32, without its colour space.
    *band = read.convertToFormat(QImage::Format_RGB32);
    return true;
}

bool tagHeaders(Coding& c)
{
    Destination& d = c.destination;
    d.flush();
    d.gatheringHeaders = false;
    QString why;
    if (!PhotoMetadata::writeJpegHeaders(&d.headers, *c.metadata, &why)) {
        c.failure = "cannot write the metadata: " + why;
        return false;
    }
    d.write(reinterpret_cast<const JOCTET*>(d.headers.constData()), size_t(d.headers.size()));
    d.headers = QByteArray();
    return d.error == 0;
}

bool code(Coding& c)
{
    const int width = c.pixels->size.width(), height = c.pixels->size.height();
    QImage band;
    if (!nextBand(c, 0, &band)) return false;
    const std::vector<QByteArray> notes = comments(band);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    JSAMPROW rowPointer = row.data();
    bool fine = true;
    if (setjmp(c.errors.jump)) {
        jpeg_destroy_compress(&c.cinfo);
        c.failure = QString("JPEG encoding failed: ") + c.errors.message;
        return false;
    }
    jpeg_create_compress(&c.cinfo);
    c.cinfo.dest = &c.destination.manager;
    c.cinfo.image_width = JDIMENSION(width);
    c.cinfo.image_height = JDIMENSION(height);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    describe(c.cinfo, band);
    jpeg_set_quality(&c.cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(&c.cinfo, TRUE);
    for (const QByteArray& note : notes)
        jpeg_write_marker(&c.cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(note.constData()), unsigned(note.size()));
    // No rows yet: the frame and scan headers are made, and tagged before any pixel is coded.
    jpeg_write_scanlines(&c.cinfo, &rowPointer, 0);
    fine = tagHeaders(c);
    for (int y = 0; fine && y < height;) {
        for (int i = 0; i < band.height(); ++i) {
            const auto* from = reinterpret_cast<const QRgb*>(band.constScanLine(i));
            JSAMPLE* to = row.data();
            for (int x = 0; x < width; ++x, to += 3) {
                to[0] = JSAMPLE(qRed(from[x]));
                to[1] = JSAMPLE(qGreen(from[x]));
                to[2] = JSAMPLE(qBlue(from[x]));
            }
            jpeg_write_scanlines(&c.cinfo, &rowPointer, 1);
        }
        y += band.height();
        fine = c.destination.error == 0 && (y >= height || nextBand(c, y, &band));
    }
    if (fine) jpeg_finish_compress(&c.cinfo);
    jpeg_destroy_compress(&c.cinfo);
    return fine && c.destination.error == 0;
}

} // namespace

bool writeJpeg(const Pixels& pixels, const QVariantMap& metadata, QFile& file, QString* error)
{
    auto fail = [error, &file](const QString& why, int cause) {
        if (error) *error = why;
        file.close();
        errno = cause;
        return false;
    };
    if (pixels.isNull()) return fail("there is no image to write", 0);
    if (!file.flush()) return fail("cannot write " + file.fileName(), EIO);
    Coding c;
    c.pixels = &pixels;
    c.metadata = &metadata;
    c.cinfo.err = jpeg_std_error(&c.errors.manager);
    c.errors.manager.error_exit = ErrorExit::exit;
    c.errors.manager.output_message = ErrorExit::quiet;
    c.destination.fd = file.handle();
    c.destination.folder = QFileInfo(file.fileName()).absolutePath();
    c.destination.manager.init_destination = Destination::init;
    c.destination.manager.empty_output_buffer = Destination::empty;
    c.destination.manager.term_destination = Destination::term;
    if (!code(c)) {
        const int cause = c.destination.error;
        return fail(cause ? "cannot write " + file.fileName() + ": " + QString::fromLocal8Bit(std::strerror(cause))
                          : c.failure,
                    cause);
    }
    if (::fsync(file.handle()) != 0) return fail("cannot write " + file.fileName(), errno);
    file.close();
    return true;
}

bool writeJpeg(const QImage& image, const QVariantMap& metadata, QFile& file, QString* error)
{
    return writeJpeg(Pixels::of(image), metadata, file, error);
}

} // namespace FinishedPhotoFile
