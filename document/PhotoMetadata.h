#pragma once
// A photo's metadata as the interface passes it around, read from and written to image
// files with exiv2.
//
// The dictionary has the top-level entry "Orientation" (an integer) and one sub-dictionary
// per kind: "{TIFF}" (the main image directory), "{Exif}", "{GPS}", "{IPTC}", "{XMP}" and
// "{MakerNote}". Each sub-dictionary maps an exiv2 key ("Exif.Photo.ExposureTime") to a
// two-element list: the exiv2 type id and the value's text ("1/125"). These show what the
// photo carries.
//
// What is written is the metadata whole, as the file held it: the EXIF block (a TIFF
// structure, the form a layered document embeds too), the IPTC block (IIM datasets) and
// the XMP packet, each a QByteArray. Beside them the dictionary may hold the name of the
// file the photo came from and the ICC profile its pixels are in.

#include <QByteArray>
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

inline constexpr const char* kExifBlock = "{ExifBlock}";
inline constexpr const char* kIPTCBlock = "{IPTCBlock}";
inline constexpr const char* kXMPPacket = "{XMPPacket}";
// The source file's name ("IMG_2041.JPG"); absent for a photo that came without one.
inline constexpr const char* kSourceName = "{SourceName}";
// The ICC profile of the pixels the metadata goes with (written photos only).
inline constexpr const char* kICCProfile = "{ICCProfile}";

// Every entry of the file's metadata, its blocks and its name; an empty map when the file
// has no metadata or cannot be read (the reason goes to *error). HEIF files are read too.
QVariantMap read(const QString& path, QString* error = nullptr);

// The file's capture date: Exif DateTimeOriginal, else the main directory's DateTime.
// Invalid when the file has neither (or cannot be read).
QDateTime readDate(const QString& path);

// "2024:05:17 14:03:22" as a local time; invalid for anything else.
QDateTime parseExifDate(const QString& text);
// A local time as "yyyy:MM:dd HH:mm:ss", always with ASCII digits whatever the locale.
QString formatExifDate(const QDateTime& date);

// The metadata an edited photo is saved with, from the metadata of the photo it was made
// from (empty: none). Everything the source carries stays (camera, lens, exposure, the
// capture and digitised dates, GPS, IPTC, XMP, the maker note), so the copy sorts beside
// its original, except what describes the old pixels:
//   - "Orientation" 1 (the pixels are upright), in EXIF and, where present, XMP;
//   - EXIF Software "Lumetta" and DateTime `now`; XMP ModifyDate and MetadataDate `now`;
//   - the pixel sizes become `savedSize`: EXIF PixelX/YDimension when the source has an
//     Exif directory, and the EXIF and XMP image sizes wherever present;
//   - embedded thumbnails are dropped;
//   - kICCProfile: sRGB, the profile of the finished photo's pixels, which the EXIF and
//     XMP colour-space entries present then name too.
// A source without metadata gives orientation 1, Software and DateTime only. A block that
// does not decode (a damaged file) is left out; the rest is kept.
QVariantMap fixedMetadata(const QVariantMap& original, const QSize& savedSize, const QDateTime& now);

// Replaces the file's metadata with the dictionary's blocks and its ICC profile. A JPEG
// holds an XMP packet of at most 64 KB: a longer one goes without its editing history (and
// is left out when still too long). False, with the reason, when exiv2 cannot write the file.
bool write(const QString& path, const QVariantMap& metadata, QString* error = nullptr);
// The same for a JPEG being written: its headers, from its start to the end of its first
// scan's header, become the headers write() would give the whole file (what follows them
// stays as it is). False, with the reason, when exiv2 cannot write them.
bool writeJpegHeaders(QByteArray* headers, const QVariantMap& metadata, QString* error = nullptr);

// The sRGB profile finished photos are tagged with (the one a layered document embeds).
QByteArray sRGBProfile();

// Number of image files opened for reading metadata since the process started (the
// library's cache is tested with it).
qint64 filesOpened();

} // namespace PhotoMetadata
