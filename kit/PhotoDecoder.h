#pragma once
// The one place the interface decodes photo files: the browser's thumbnails and full
// pictures, and the photos opened from the command line, a drop, the file manager or a
// hand-over. Every caller keeps the same memory budget, told from the header before any
// pixel is decoded (kit/DecodeBudget), and gets the photo upright and in sRGB: the profile
// the file embeds (or the one the image reader found, for formats whose container is not read
// here) converts the pixels (Platform/colourprofile); a CMYK JPEG goes through its CMYK
// profile, or the default one. A broken profile is named in the log and the photo taken as
// sRGB. A file whose data ends early gives the part that decoded, grey below, marked
// incomplete (isIncompletePhoto).
//
// Use: open a decoder on the file (or the bytes of one), look at its size, check the budget for the size wanted,
// decode. One decoder per file and thread.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <vector>

namespace kit {

// The most memory (MiB) one decode of a photo may take, the decoder's own buffers included:
// at least kPhotoDecodeMegabytes, and as much as a photo at the editor's largest side needs
// (photoside::max(): its decoded picture and the image made of it).
inline constexpr int kPhotoDecodeMegabytes = 256;
int photoDecodeMegabytes();

// No photo compresses past about 1000 : 1, so a file whose header claims more pixels per
// byte than this (and more than kPlausibleFreePixels in all) is refused before decoding: it
// holds a forged size, not a picture.
inline constexpr qint64 kMaxPixelsPerFileByte = 1024;
inline constexpr qint64 kPlausibleFreePixels = 16LL * 1024 * 1024;

class PhotoDecoder {
public:
    // Opens a regular file (a FIFO or a device would block: it is refused unread) and reads
    // the colour profile its container embeds.
    explicit PhotoDecoder(const QString& path);
    // The same for a picture file held in memory (a download); `name` is for the log.
    PhotoDecoder(const QByteArray& bytes, const QString& name);
    PhotoDecoder(const PhotoDecoder&) = delete;
    PhotoDecoder& operator=(const PhotoDecoder&) = delete;

    // False when the file could not be opened; error() says why.
    bool isOpen() const { return device_ && device_->isOpen(); }
    QString error() const { return error_; }
    qint64 fileSize() const { return fileSize_; }

    // The reader of the file (auto-transform on), for its size and options, and its format
    // ("jpeg", "png", ...; empty when no reader knows it).
    QImageReader& reader() { return reader_; }
    QByteArray format() const { return format_; }
    // The stored size (invalid when the header cannot be read) and the upright one.
    QSize storedSize();
    QSize uprightSize();

    // Whether decoding to `output` (a size of the stored picture; invalid: as stored) stays
    // within budgetMegabytes, and the stored size is one the file can hold; error() says why
    // not.
    bool fitsBudget(QSize output, int budgetMegabytes = photoDecodeMegabytes());

    // Decodes the picture scaled to `output` (as fitsBudget), turned upright, converted to
    // sRGB, with the process's allocation limit raised to allocationMegabytes for the read
    // (0: as it is).
    // `checkComplete` also finds a JPEG whose data ends early (the file is read through
    // once more); other formats that stop early are always found. Null on failure, with
    // error() saying why.
    QImage decode(QSize output, int allocationMegabytes, bool checkComplete);

    // The embedded profile as read from the container (empty when there is none).
    const std::vector<uint8_t>& embeddedProfile() const { return profile_; }

private:
    void start(QIODevice* device);
    QImage decodeCmykJpeg(QSize output);
    void convertToSrgb(QImage* image);

    QFile file_;
    QBuffer buffer_;
    QIODevice* device_ = nullptr;   // one of the two
    QImageReader reader_;
    QString path_;
    QByteArray format_;
    QString error_;
    qint64 fileSize_ = -1;
    std::vector<uint8_t> profile_;
    QString profileWarning_;
};

// Whether a decoded photo's file ended early (the photo's lower part is grey).
bool isIncompletePhoto(const QImage& image);

// Whether a JPEG's data reaches its end marker (false for a file cut short). The device is
// read from the start and left where it was.
bool jpegReachesEnd(QIODevice* device);

// Reads the reader's image with the process's allocation limit at least `megabytes` MiB for
// the read (never lowered below what it was). Safe on any thread; such reads take turns.
// False when the reader failed; *image may then hold what was decoded before it did.
bool readWithAllocationLimit(QImageReader& reader, int megabytes, QImage* image);
QImage readWithAllocationLimit(QImageReader& reader, int megabytes);

} // namespace kit
