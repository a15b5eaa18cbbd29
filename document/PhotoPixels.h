#pragma once
// Turning the photo the editor is given into the pixels the engine is made from:
// R, G, B, A bytes with premultiplied alpha, upright, scaled down to fit a maximum size.

#include <QImage>
#include <QString>
#include <memory>
#include <string>

class RgbaImage;

// A decoded picture (a hand-over image, or one another screen gives the editor). Null,
// with the reason, when the image is empty. A 32-bit image handed over with no other holder
// (std::move) becomes the pixels in its own memory; otherwise the pixels are a copy.
std::unique_ptr<RgbaImage> rgbaImageFromQImage(QImage image, int maxWidth, int maxHeight,
                                               std::string* error = nullptr);

// The engine's R, G, B, A pixels (premultiplied) as a QImage that keeps them, in their own
// memory: no copy is made.
QImage qImageFromRgbaImage(std::unique_ptr<RgbaImage> pixels);

// A picture file read whole and decoded (its Exif orientation applied). Null, with the
// reason, when the file is not a regular file, is too large, or cannot be read or decoded.
std::unique_ptr<RgbaImage> rgbaImageFromFile(const QString& path, int maxWidth, int maxHeight,
                                             std::string* error = nullptr);
