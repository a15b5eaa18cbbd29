#pragma once
// A HEIF picture (HEIC, and AVIF when the AV1 decoder is there) read through a QIODevice
// with libheif: its primary image, upright, with its colour space and its alpha.
//
// The file's own rotation and mirroring (its irot and imir properties) are applied while
// decoding, and they are the only orientation such a file has: an Exif orientation tag
// inside it only repeats them for the Exif's readers and is never applied again. The
// header is read when the file is opened; the coded pixels only when it is decoded, so
// the size and the memory a decode takes are known first. A thumbnail stored in the file
// serves a reduced decode it is large enough for.

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QIODevice;

namespace kit::imageformats {

class HeifFile {
public:
    // Whether the bytes a file begins with are a HEIF container of a picture this build can
    // decode: the ftyp box names a HEIF brand (heic, heix, mif1, ...; avif only with an AV1
    // decoder). Sixteen bytes or more; a longer head lets compatible brands count.
    static bool canRead(const QByteArray& head);
    // The same for a device, peeked without moving it.
    static bool canRead(QIODevice* device);
    // Whether pictures of the AV1 kind (AVIF) can be decoded.
    static bool decodesAvif();

    // Reads the header from the device, which must stay open while the file is used.
    explicit HeifFile(QIODevice* device);
    ~HeifFile();
    HeifFile(const HeifFile&) = delete;
    HeifFile& operator=(const HeifFile&) = delete;

    // Whether the header was read and names a primary image with a size.
    bool isValid() const { return valid_; }
    // Why the file cannot be read, or the last decode failed.
    QString errorString() const { return error_; }

    // The primary image's size, upright (its rotation applied). A file that lists its
    // rotation before its size is measured unrotated: its picture comes turned from this.
    QSize size() const;
    bool hasAlpha() const;
    // The memory decoding to `output` (reduced from size(); invalid: whole) takes, the
    // decoder's planes and the image handed back included; -1 for an invalid file.
    qint64 decodeBytesNeeded(QSize output) const;
    // Decodes the primary image, or a stored thumbnail when it is at least `output` in both
    // directions, brought to `output` (invalid: the whole picture; turned with the picture
    // when that comes turned from size()). The image carries the
    // file's colour space (its ICC profile, or the colour description it states); alpha
    // is kept (Format_RGBA8888, premultiplied when the file says so), else Format_RGB888.
    // A decode larger than QImageReader's allocation limit is refused. Null on failure.
    QImage decode(QSize output);

private:
    struct Handles;
    QSize thumbnailFor(QSize output, int* index) const;

    std::unique_ptr<Handles> handles_;
    bool valid_ = false;
    QString error_;
};

} // namespace kit::imageformats
