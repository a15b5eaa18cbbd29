/*
 * Builds small JPEG files and in-memory JPEG bytes with Qt for the photo tests, then writes Exif,
 * IPTC and XMP metadata into saved files with Exiv2. writeJpeg saves a one-colour picture and
 * hands off to setExifDate only when the date is valid. writeCameraJpeg saves a gradient and adds
 * a fixed set of camera, GPS, IPTC and XMP fields in one write.
 */
#include "photo_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace photo_tests {

QByteArray jpegBytes(int w, int h, unsigned rgb)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 into the memory buffer, while files on disk are saved at 90.
    image.save(&buffer, "jpeg", 100);
    return bytes;
}

void writeJpeg(const QString& path, const QDateTime& date, int w, int h, bool asImageDateTime, unsigned rgb)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    // On failure the assertion returns from this function, so no Exif date is written.
    ASSERT_TRUE(image.save(path, "jpeg", 90)) << path.toStdString();
    if (date.isValid()) setExifDate(path, date, asImageDateTime);
}

void setExifDate(const QString& path, const QDateTime& date, bool asImageDateTime)
{
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    // Reading first keeps the file's existing metadata when only one key is replaced below.
    file->readMetadata();
    file->exifData()[asImageDateTime ? "Exif.Image.DateTime" : "Exif.Photo.DateTimeOriginal"] =
        date.toString("yyyy:MM:dd HH:mm:ss").toStdString();
    file->writeMetadata();
}

void writeCameraJpeg(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, 128));
    ASSERT_TRUE(image.save(path, "jpeg", 90));
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    file->readMetadata();
    Exiv2::ExifData& exif = file->exifData();
    exif["Exif.Image.Make"] = "TestCam";
    exif["Exif.Image.Model"] = "TC-1";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.DateTime"] = "2021:06:01 10:00:00";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:01 09:59:58";
    exif["Exif.Photo.DateTimeDigitized"] = "2021:06:01 09:59:59";
    exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 125);
    exif["Exif.Photo.FNumber"] = Exiv2::Rational(28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(640);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(480);
    Exiv2::DataValue maker(Exiv2::undefined);
    // Parsed as a space-separated list of byte values.
    maker.read("1 2 3 4 5 6 7 8");
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &maker);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds as rationals: 52, 31 and 1234/100 = 12.34 seconds.
    latitude.read("52/1 31/1 1234/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    Exiv2::URationalValue longitude;
    longitude.read("13/1 24/1 0/1");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
    file->iptcData()["Iptc.Application2.Caption"] = "A caption";
    file->xmpData()["Xmp.dc.creator"] = "Someone";
    // A single write stores the Exif, IPTC and XMP changes together.
    file->writeMetadata();
}

} // namespace photo_tests
