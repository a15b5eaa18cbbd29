#include "DecodeBudget.h"

#include "imageformats/HeifFile.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>

namespace kit {

namespace {

// What a JPEG's header says about the decoder's memory.
struct JpegFrame {
    int width = 0, height = 0;
    int components = 0;
    int h[4] = {}, v[4] = {};   // sampling factors
    bool progressive = false;
    int firstScanComponents = 0;
};

// Reads the markers up to the first scan. False when the header is not a usable JPEG's.
bool readJpegFrame(QIODevice* device, JpegFrame* frame)
{
    constexpr qint64 kMaxHeader = 4 << 20;   // markers before the first scan, at most
    auto byte = [device](int* out) {
        char c;
        if (!device->getChar(&c)) return false;
        *out = uchar(c);
        return true;
    };
    auto word = [&byte](int* out) {
        int hi, lo;
        if (!byte(&hi) || !byte(&lo)) return false;
        *out = hi << 8 | lo;
        return true;
    };
    int a, b;
    if (!byte(&a) || !byte(&b) || a != 0xFF || b != 0xD8) return false;
    bool haveFrame = false;
    while (device->pos() < kMaxHeader) {
        int marker;
        if (!byte(&marker)) return false;
        if (marker != 0xFF) continue;   // stray bytes between segments
        do {
            if (!byte(&marker)) return false;
        } while (marker == 0xFF);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;   // no length
        if (marker == 0xD9) return false;                                                      // end before a scan
        int length;
        if (!word(&length) || length < 2) return false;
        const qint64 next = device->pos() + length - 2;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            int precision, height, width, count;
            if (!byte(&precision) || !word(&height) || !word(&width) || !byte(&count)) return false;
            if (count < 1 || count > 4 || width == 0 || height == 0) return false;
            frame->width = width;
            frame->height = height;
            frame->components = count;
            frame->progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            for (int i = 0; i < count; ++i) {
                int id, sampling, table;
                if (!byte(&id) || !byte(&sampling) || !byte(&table)) return false;
                frame->h[i] = std::clamp(sampling >> 4, 1, 4);
                frame->v[i] = std::clamp(sampling & 15, 1, 4);
            }
            haveFrame = true;
        } else if (marker == 0xDA) {
            if (!haveFrame || !byte(&frame->firstScanComponents)) return false;
            return true;
        }
        if (!device->seek(next)) return false;
    }
    return false;
}

qint64 jpegWorkingBytes(const JpegFrame& f)
{
    const int hMax = *std::max_element(f.h, f.h + f.components);
    const int vMax = *std::max_element(f.v, f.v + f.components);
    const bool wholeCoefficients = f.progressive || f.firstScanComponents < f.components;
    qint64 bytes = 0;
    for (int i = 0; i < f.components; ++i) {
        // Blocks of the component, rounded up to whole units of its sampling.
        const qint64 columns = (qint64(f.width) * f.h[i] + hMax * 8 - 1) / (hMax * 8) + f.h[i];
        const qint64 rows = (qint64(f.height) * f.v[i] + vMax * 8 - 1) / (vMax * 8) + f.v[i];
        bytes += wholeCoefficients ? columns * rows * 128   // 64 coefficients of 2 bytes
                                   : columns * 128 * vMax * 4;   // a few rows of blocks and samples
    }
    return bytes;
}

} // namespace

qint64 decodeBytesNeeded(QImageReader& reader, QSize output)
{
    const QSize stored = reader.size();   // opens the device and reads the header
    if (!stored.isValid()) return -1;
    if (!output.isValid()) output = stored;
    const qint64 image = qint64(output.width()) * output.height() * 4;
    const QByteArray format = reader.format();
    QIODevice* device = reader.device();
    const bool seekable = device && !device->isSequential();
    if (format != "jpeg" && format != "jpg") {
        const qint64 whole = qint64(stored.width()) * stored.height() * 4 + image;
        if (!seekable) return whole;
        // A HEIF picture: the decoder's planes at the size it decodes (a stored thumbnail
        // serves a small enough output), as the file's header tells.
        const qint64 was = device->pos();
        const bool heif = device->seek(0) && imageformats::HeifFile::canRead(device);
        const qint64 bytes = heif ? imageformats::HeifFile(device).decodeBytesNeeded(output) : whole;
        device->seek(was);
        return bytes;
    }

    if (!seekable) return -1;
    const qint64 was = device->pos();
    JpegFrame frame;
    const bool read = device->seek(0) && readJpegFrame(device, &frame);
    device->seek(was);
    if (!read) return -1;
    // The decoder reduces by up to 8 while decoding; the rest is scaled from its output.
    const int reduction = std::clamp(int(std::min(qint64(frame.width) / std::max(1, output.width()),
                                                  qint64(frame.height) / std::max(1, output.height()))), 1, 8);
    const qint64 decoded = (qint64(frame.width) / reduction + 1) * (qint64(frame.height) / reduction + 1) * 4;
    return jpegWorkingBytes(frame) + decoded + image;
}

int jpegComponents(QImageReader& reader)
{
    const QByteArray format = reader.format();
    QIODevice* device = reader.device();
    if ((format != "jpeg" && format != "jpg") || !device || device->isSequential()) return 0;
    const qint64 was = device->pos();
    JpegFrame frame;
    const bool read = device->seek(0) && readJpegFrame(device, &frame);
    device->seek(was);
    return read ? frame.components : 0;
}

bool fitsDecodeBudget(QImageReader& reader, QSize output, int budgetMegabytes)
{
    const qint64 needed = decodeBytesNeeded(reader, output);
    return needed >= 0 && needed <= qint64(budgetMegabytes) << 20;
}

} // namespace kit
