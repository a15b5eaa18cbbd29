#pragma once
// Small picture files for the photo tests: tiny JPEGs with written Exif dates, and a
// source photo carrying camera Exif, GPS, IPTC, XMP and a maker note.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace photo_tests {

// A w x h JPEG of one colour. With a valid date it carries that date as
// Exif.Photo.DateTimeOriginal (or as Exif.Image.DateTime when `asImageDateTime`).
void writeJpeg(const QString& path, const QDateTime& date = QDateTime(), int w = 8, int h = 8,
               bool asImageDateTime = false, unsigned rgb = 0x808080);

// The bytes of a w x h JPEG of one colour (as a server would send it).
QByteArray jpegBytes(int w, int h, unsigned rgb = 0x78503c);

// Writes the date into the file's Exif (DateTimeOriginal, or the main directory's DateTime).
void setExifDate(const QString& path, const QDateTime& date, bool asImageDateTime = false);

// A source photo as a camera writes it (640 x 480): Make, Model, exposure, both capture
// dates, orientation 6, GPS position, IPTC and XMP fields and a maker note.
void writeCameraJpeg(const QString& path);

} // namespace photo_tests
