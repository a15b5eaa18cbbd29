#include "PhotoDecoder.h"

#include "DecodeBudget.h"
#include "FileNames.h"
#include "PhotoSideLimit.h"
#include "LogCategories.h"
#include "Platform/colourprofile.h"
#include "Platform/imagefile.h"

#include <QColorSpace>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

// The text key a decoded photo carries when its file ended early.
const char* const kIncompleteKey = "lumetta-incomplete";

// Formats whose embedded profile is read from the container here; for others the profile
// the image reader found is used.
bool containerProfileRead(const QByteArray& format)
{
    return format == "jpeg" || format == "jpg" || format == "png" || format == "tiff" || format == "tif" ||
           format == "webp";
}

// The reader's orientation applied to an image decoded without it, as the reader applies it.
QImage turnedUpright(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone) return image;
    image = std::move(image).mirrored(turn & QImageIOHandler::TransformationMirror,
                                      turn & QImageIOHandler::TransformationFlip);
    if (turn & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
    return image;
}

// Grey (as a JPEG decoder fills what its data did not reach) over the rows from `top` down
// of a 32-bit image.
void fillGreyBelow(QImage* image, int top)
{
    for (int y = std::max(0, top); y < image->height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image->scanLine(y));
        std::fill(row, row + image->width(), qRgb(128, 128, 128));
    }
}

// How many rows from the top were decoded: down to the last row holding anything but zero
// bytes, as a reader that stops early leaves the rows it did not reach as allocated (zero).
int rowsDecoded(const QImage& image)
{
    const qsizetype bytes = qsizetype(image.width()) * image.depth() / 8;
    for (int y = image.height(); y > 0; --y) {
        const uchar* row = image.constScanLine(y - 1);
        for (qsizetype i = 0; i < bytes; ++i)
            if (row[i]) return y;
    }
    return 0;
}

} // namespace

PhotoDecoder::PhotoDecoder(const QString& path) : path_(path)
{
    // Only a regular file is read: a FIFO or a device would block the decoding thread.
    const QByteArray name = encodeFileName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error_ = QStringLiteral("it is not a regular file");
        return;
    }
    if (info.st_size == 0) {
        ::close(fd);
        error_ = QStringLiteral("the file is empty");
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error_ = file_.errorString();
        return;
    }
    fileSize_ = info.st_size;
    start(&file_);
}

PhotoDecoder::PhotoDecoder(const QByteArray& bytes, const QString& name) : path_(name)
{
    if (bytes.isEmpty()) {
        error_ = QStringLiteral("the file is empty");
        return;
    }
    buffer_.setData(bytes);
    buffer_.open(QIODevice::ReadOnly);
    fileSize_ = bytes.size();
    start(&buffer_);
}

void PhotoDecoder::start(QIODevice* device)
{
    device_ = device;
    std::string warning;
    const colourprofile::ReadAt readAt = [device](uint64_t offset, uint8_t* out, size_t count) -> size_t {
        if (!device->seek(qint64(offset))) return 0;
        const qint64 got = device->read(reinterpret_cast<char*>(out), qint64(count));
        return got < 0 ? 0 : size_t(got);
    };
    profile_ = colourprofile::readEmbeddedProfile(readAt, uint64_t(fileSize_), &warning);
    profileWarning_ = QString::fromStdString(warning);
    device->seek(0);
    reader_.setDevice(device);
    reader_.setAutoTransform(true);
    // Told from the first bytes: the reader can no longer tell once it has read on.
    format_ = reader_.format();
}

QSize PhotoDecoder::storedSize()
{
    return isOpen() ? reader_.size() : QSize();
}

QSize PhotoDecoder::uprightSize()
{
    QSize size = storedSize();
    if (reader_.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    return size;
}

int photoDecodeMegabytes()
{
    const qint64 side = photoside::max();
    return int(std::max<qint64>(kPhotoDecodeMegabytes, (2 * side * side * 4 >> 20) + 64));
}

bool PhotoDecoder::fitsBudget(QSize output, int budgetMegabytes)
{
    if (!isOpen()) return false;
    const QSize stored = storedSize();
    const qint64 pixels = stored.isValid() ? qint64(stored.width()) * stored.height() : 0;
    if (pixels > kPlausibleFreePixels && pixels > kMaxPixelsPerFileByte * fileSize_) {
        error_ = QStringLiteral("it claims %1 x %2 pixels, more than its %3 bytes can hold")
                     .arg(stored.width())
                     .arg(stored.height())
                     .arg(fileSize_);
        return false;
    }
    if (!fitsDecodeBudget(reader_, output, budgetMegabytes)) {
        error_ = QStringLiteral("decoding it would take more than %1 MB").arg(budgetMegabytes);
        return false;
    }
    return true;
}

QImage PhotoDecoder::decode(QSize output, int allocationMegabytes, bool checkComplete)
{
    if (!isOpen()) return QImage();
    const QSize stored = storedSize();
    if (!stored.isValid()) {
        error_ = reader_.errorString();
        return QImage();
    }
    if (!output.isValid()) output = stored;

    QImage image;
    bool incomplete = false;
    if (jpegComponents(reader_) == 4) {
        image = decodeCmykJpeg(output);
        incomplete = !image.isNull() && isIncompletePhoto(image);
    } else {
        if (output != stored) reader_.setScaledSize(output);
        const bool complete = allocationMegabytes > 0 ? readWithAllocationLimit(reader_, allocationMegabytes, &image)
                                                      : reader_.read(&image);
        if (!complete) {
            // What a reader decoded before its data ran out is kept; the rest becomes grey.
            const int decoded = image.isNull() ? 0 : rowsDecoded(image);
            if (decoded == 0) {
                error_ = reader_.errorString();
                return QImage();
            }
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            fillGreyBelow(&image, decoded);
            incomplete = true;
        } else if (checkComplete && (format_ == "jpeg" || format_ == "jpg")) {
            incomplete = !jpegReachesEnd(device_);
        }
        if (image.isNull()) {
            error_ = reader_.errorString();
            return QImage();
        }
        convertToSrgb(&image);
    }
    if (incomplete) {
        qCWarning(lcPhotos).noquote() << "The photo" << path_ << "is incomplete: its data ends early";
        image.setText(kIncompleteKey, QStringLiteral("1"));
    }
    return image;
}

QImage PhotoDecoder::decodeCmykJpeg(QSize output)
{
    // Ink values are read whole into memory (CMYK photos are rare), decoded reduced while
    // they still cover the size asked, and converted by their CMYK profile.
    device_->seek(0);
    const QByteArray bytes = device_->read(fileSize_);
    std::string why;
    auto ink = std::make_unique<JpegInk>();
    if (!decodeJpegInk(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), output.width(),
                       output.height(), ink.get(), &why)) {
        error_ = QString::fromStdString(why);
        return QImage();
    }
    const bool incomplete = ink->incomplete;
    if (!profileWarning_.isEmpty())
        qCWarning(lcPhotos).noquote() << "The colour profile of" << path_ << "cannot be read:" << profileWarning_
                                      << "- the default CMYK profile is used";
    std::string warning;
    colourprofile::convertCmykToSrgb(ink->cmyk.data(), ink->width, ink->height, size_t(ink->width) * 4, ink->inverted,
                                     profile_.empty() ? nullptr : profile_.data(), profile_.size(), &warning);
    if (!warning.empty())
        qCWarning(lcPhotos).noquote() << "The colour profile of" << path_ << "cannot be used:" << warning.c_str();
    // The image keeps the converted pixels in their own memory.
    JpegInk* held = ink.release();
    QImage image(held->cmyk.data(), held->width, held->height, qsizetype(held->width) * 4, QImage::Format_RGBX8888,
                 [](void* info) { delete static_cast<JpegInk*>(info); }, held);
    if (image.size() != output)
        image = image.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = turnedUpright(std::move(image), reader_.transformation());
    image.setColorSpace(QColorSpace::SRgb);
    if (incomplete) image.setText(kIncompleteKey, QStringLiteral("1"));
    return image;
}

void PhotoDecoder::convertToSrgb(QImage* image)
{
    QByteArray fromReader;
    const bool own = containerProfileRead(format_);
    if (!own && image->colorSpace().isValid() && image->colorSpace() != QColorSpace(QColorSpace::SRgb))
        fromReader = image->colorSpace().iccProfile();
    if (own && !profileWarning_.isEmpty())
        qCWarning(lcPhotos).noquote() << "The colour profile of" << path_ << "cannot be read:" << profileWarning_
                                      << "- the photo is taken as sRGB";
    const uint8_t* icc = own ? profile_.data() : reinterpret_cast<const uint8_t*>(fromReader.constData());
    const size_t size = own ? profile_.size() : size_t(fromReader.size());
    if (size == 0) return;

    // Converted in 8-bit R, G, B, A without premultiplication, alpha kept.
    const QImage::Format format = image->hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    if (image->format() != format) image->convertTo(format);
    std::string warning;
    if (!colourprofile::convertToSrgb(image->bits(), image->width(), image->height(), size_t(image->bytesPerLine()),
                                      icc, size, &warning))
        qCWarning(lcPhotos).noquote() << "The colour profile of" << path_ << "cannot be used:" << warning.c_str()
                                      << "- the photo is taken as sRGB";
    image->setColorSpace(QColorSpace::SRgb);
}

bool isIncompletePhoto(const QImage& image)
{
    return !image.text(kIncompleteKey).isEmpty();
}

bool jpegReachesEnd(QIODevice* device)
{
    // Markers are walked segment by segment; after a scan header the coded data runs until
    // a byte 0xFF that is followed by neither 0x00 (a stuffed byte) nor a restart marker.
    const qint64 was = device->pos();
    if (!device->seek(0)) return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    qint64 bufferStart = 0;
    auto at = [&](qint64 position, uchar* out) {
        if (position < bufferStart || position >= bufferStart + buffer.size()) {
            if (!device->seek(position)) return false;
            buffer = device->read(kChunk);
            bufferStart = position;
            if (buffer.isEmpty()) return false;
        }
        *out = uchar(buffer.at(position - bufferStart));
        return true;
    };
    bool reached = false;
    qint64 pos = 0;
    bool inScan = false;
    uchar b = 0, marker = 0;
    for (;;) {
        if (inScan) {
            if (!at(pos, &b)) break;
            if (b != 0xFF) {
                // Jumps to the next 0xFF within the buffer.
                const qint64 offset = pos - bufferStart;
                const char* start = buffer.constData() + offset;
                const void* found = std::memchr(start, 0xFF, size_t(buffer.size() - offset));
                pos = found ? bufferStart + (static_cast<const char*>(found) - buffer.constData())
                            : bufferStart + buffer.size();
                continue;
            }
            if (!at(pos + 1, &marker)) break;
            if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
                pos += marker == 0xFF ? 1 : 2;
                continue;
            }
            inScan = false;   // a marker: back to segments, at pos
            continue;
        }
        if (!at(pos, &b) || b != 0xFF || !at(pos + 1, &marker)) break;
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) {
            reached = true;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        uchar hi = 0, lo = 0;
        if (!at(pos + 2, &hi) || !at(pos + 3, &lo)) break;
        const int length = hi << 8 | lo;
        if (length < 2) break;
        pos += 2 + length;
        if (marker == 0xDA) inScan = true;
    }
    device->seek(was);
    return reached;
}

bool readWithAllocationLimit(QImageReader& reader, int megabytes, QImage* image)
{
    // The allocation limit is the process's: reads that need more than it take turns, and
    // each puts back what it found. Nothing else in the application changes the limit, so
    // readers outside these turns see at least the value they were written for.
    static std::mutex limitMutex;
    std::lock_guard<std::mutex> lock(limitMutex);
    const int found = QImageReader::allocationLimit();
    const bool raise = found != 0 && megabytes > found;   // 0: no limit at all
    if (raise) QImageReader::setAllocationLimit(megabytes);
    const bool read = reader.read(image);
    if (raise) QImageReader::setAllocationLimit(found);
    return read;
}

QImage readWithAllocationLimit(QImageReader& reader, int megabytes)
{
    QImage image;
    return readWithAllocationLimit(reader, megabytes, &image) ? image : QImage();
}

} // namespace kit
