#pragma once
// The file a finished photo is written to. Its name follows the photo it was made from:
// "IMG_2041.JPG" gives "IMG_2041-lumetta.jpg", then "IMG_2041-lumetta-2.jpg" and so on
// when that is taken (a copy of a copy stays "IMG_2041-lumetta-<n>.jpg"); a photo without
// a name (the sibling camera's, a demo picture) is named by the time it is saved,
// "Lumetta_20240517_140322.jpg". Its contents: a JPEG of the pixels, tagged with their
// profile, carrying the metadata made for it (PhotoMetadata::fixedMetadata).
//
// The pixels are taken a band of rows at a time and coded as they come, so that a photo
// of any size is written without being held whole: the metadata goes in first, into the
// JPEG's headers, and the file is written once, from the top.

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>

class QFile;

namespace FinishedPhotoFile {

inline constexpr int kJpegQuality = 95;

// The stem of the file name for the source's file name (empty: none) at the time now.
QString stem(const QString& sourceName, const QDateTime& now);
// The n-th name to try (n from 1): "<stem>.jpg", "<stem>-2.jpg", ...
QString fileName(const QString& stem, int n);

// A picture as its writer takes it: its size, and its rows from the top, bandRows at a time
// (fewer in the last band), each band as an image of its rows, on the writer's thread. read
// answers false when the rows cannot be had; the writing then stops.
struct Pixels {
    QSize size;
    int bandRows = 0;
    std::function<bool(int y, int rows, QImage* band)> read;

    bool isNull() const { return size.isEmpty() || bandRows < 1 || !read; }
    // The rows of an image in memory (a band of about 4 MiB at a time).
    static Pixels of(const QImage& image);
};

// Codes the pixels as a JPEG into the file (open for writing) with the metadata and its
// profile in its headers, puts it on the disk and closes the file. The JPEG is the one Qt's
// writer makes of the picture at kJpegQuality (the picture's resolution kept, its colour
// space not written: the metadata's profile is), tagged as PhotoMetadata::write tags it, byte
// for byte. False, with the reason, and errno set when the system said why.
bool writeJpeg(const Pixels& pixels, const QVariantMap& metadata, QFile& file, QString* error);
bool writeJpeg(const QImage& image, const QVariantMap& metadata, QFile& file, QString* error);

} // namespace FinishedPhotoFile
