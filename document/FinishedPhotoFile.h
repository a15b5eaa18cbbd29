#pragma once
// The file a finished photo is written to. Its name follows the photo it was made from:
// "IMG_2041.JPG" gives "IMG_2041-lumetta.jpg", then "IMG_2041-lumetta-2.jpg" and so on
// when that is taken (a copy of a copy stays "IMG_2041-lumetta-<n>.jpg"); a photo without
// a name (the sibling camera's, a demo picture) is named by the time it is saved,
// "Lumetta_20240517_140322.jpg". Its contents: a JPEG of the pixels, tagged with their
// profile, carrying the metadata made for it (PhotoMetadata::fixedMetadata).

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>

class QFile;

namespace FinishedPhotoFile {

inline constexpr int kJpegQuality = 95;

// The stem of the file name for the source's file name (empty: none) at the time now.
QString stem(const QString& sourceName, const QDateTime& now);
// The n-th name to try (n from 1): "<stem>.jpg", "<stem>-2.jpg", ...
QString fileName(const QString& stem, int n);

// Encodes the image as a JPEG into the file (open for writing), puts it on the disk,
// closes the file and writes the metadata and its profile into it. False, with the reason.
bool writeJpeg(const QImage& image, const QVariantMap& metadata, QFile& file, QString* error);

} // namespace FinishedPhotoFile
