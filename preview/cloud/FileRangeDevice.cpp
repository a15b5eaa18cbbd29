/*
 * Exposes a byte window of a file as a read-only, seekable device whose positions count from the
 * window's start.
 */
#include "FileRangeDevice.h"

FileRangeDevice::FileRangeDevice(const QString& path, qint64 offset, qint64 length, QObject* parent)
    : QIODevice(parent), file_(path), offset_(offset), length_(length)
{
}

bool FileRangeDevice::open(OpenMode mode)
{
    if (mode != ReadOnly || !file_.open(QIODevice::ReadOnly)) return false;
    // The window must fit inside the file: a 10-byte file with offset 8 and length 4 is refused.
    if (offset_ < 0 || length_ < 0 || file_.size() < offset_ + length_ || !file_.seek(offset_)) {
        file_.close();
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

void FileRangeDevice::close()
{
    QIODevice::close();
    file_.close();
}

bool FileRangeDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > length_ || !file_.seek(offset_ + pos)) return false;
    return QIODevice::seek(pos);
}

qint64 FileRangeDevice::readData(char* data, qint64 maxSize)
{
    // Returns 0 once the file position reaches offset + length, which ends the request body there.
    const qint64 left = length_ - (file_.pos() - offset_);
    if (left <= 0) return 0;
    return file_.read(data, qMin(maxSize, left));
}
