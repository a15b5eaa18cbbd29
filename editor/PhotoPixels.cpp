/*
 * Converts between QImage and RgbaImage, both in premultiplied RGBA at 4 bytes a pixel and copied
 * row by row, and loads image files into RgbaImage. An image converted from a QImage is resampled
 * when fittedSize gives a size other than its own.
 */
#include "PhotoPixels.h"

#include "imagefile.h"
#include "rgbaimage.h"

#include <QFile>
#include <algorithm>
#include <cstring>

std::unique_ptr<RgbaImage> rgbaImageFromQImage(const QImage& image, int maxWidth, int maxHeight,
                                               std::string* error)
{
    // A null or empty image gives nullptr and an error message, if one was asked for.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        if (error) *error = "the image is empty";
        return nullptr;
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto pixels = std::make_unique<RgbaImage>(rgba.width(), rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels->row(y), rgba.constScanLine(y), size_t(rgba.width()) * 4);

    int w = 0, h = 0;
    fittedSize(rgba.width(), rgba.height(), maxWidth, maxHeight, &w, &h);
    if (w == rgba.width() && h == rgba.height()) return pixels;
    // std::max keeps each side at least 1 pixel when fitting rounds it down to 0.
    return std::unique_ptr<RgbaImage>(resampleImage(*pixels, std::max(w, 1), std::max(h, 1)));
}

QImage qImageFromRgbaImage(const RgbaImage& pixels)
{
    QImage image(pixels.width(), pixels.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.row(y), size_t(pixels.width()) * 4);
    return image;
}

std::unique_ptr<RgbaImage> rgbaImageFromFile(const QString& path, int maxWidth, int maxHeight, std::string* error)
{
    // The path is encoded the way Qt encodes local file names.
    return std::unique_ptr<RgbaImage>(loadImageFile(QFile::encodeName(path).constData(), maxWidth, maxHeight, error));
}
