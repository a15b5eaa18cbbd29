#pragma once
// A photo's metadata as the interface passes it around, read from and written to image
// files with exiv2.
//
// The dictionary has the top-level entry "Orientation" (an integer) and one sub-dictionary
// per kind: "{TIFF}" (the main image directory), "{Exif}", "{GPS}", "{IPTC}", "{XMP}" and
// "{MakerNote}". Each sub-dictionary maps an exiv2 key ("Exif.Photo.ExposureTime") to a
// two-element list: the exiv2 type id and the value's text ("1/125"), so that a value
// written back keeps its type.

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace PhotoMetadata {

inline constexpr const char* kOrientation = "Orientation";
inline constexpr const char* kTIFF = "{TIFF}";
inline constexpr const char* kExif = "{Exif}";
inline constexpr const char* kGPS = "{GPS}";
inline constexpr const char* kIPTC = "{IPTC}";
inline constexpr const char* kXMP = "{XMP}";
inline constexpr const char* kMakerNote = "{MakerNote}";

// Every entry of the file's metadata; an empty map when the file has none or cannot be
// read (the reason goes to *error).
QVariantMap read(const QString& path, QString* error = nullptr);

// The file's capture date: Exif DateTimeOriginal, else the main directory's DateTime.
// Invalid when the file has neither (or cannot be read).
QDateTime readDate(const QString& path);

// "2024:05:17 14:03:22" as a local time; invalid for anything else.
QDateTime parseExifDate(const QString& text);
// A local time as "yyyy:MM:dd HH:mm:ss", always with ASCII digits whatever the locale.
QString formatExifDate(const QDateTime& date);

// The metadata an edited photo is saved with, from the metadata of the photo it was made
// from (empty: none):
//   - "Orientation" 1;
//   - "{TIFF}": the source's, or a new one, with Software "Lumetta", DateTime `now` and
//     Orientation 1;
//   - "{Exif}" only when the source has one: a copy without DateTimeOriginal and
//     DateTimeDigitized, with the pixel sizes set to `savedSize` (the image really saved);
//   - "{GPS}" only when the source has one, unchanged.
// Everything else (IPTC, XMP, the maker note, thumbnails) is left out.
QVariantMap fixedMetadata(const QVariantMap& original, const QSize& savedSize, const QDateTime& now);

// Replaces the file's metadata with exactly the given dictionary's TIFF, Exif and GPS
// entries. False, with the reason, when exiv2 cannot write the file.
bool write(const QString& path, const QVariantMap& metadata, QString* error = nullptr);

// Number of image files opened for reading metadata since the process started (the
// library's cache is tested with it).
qint64 filesOpened();

} // namespace PhotoMetadata
