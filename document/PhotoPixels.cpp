#include "PhotoPixels.h"

#include "imagefile.h"
#include "rgbaimage.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The pixels in the memory of the QImage they were converted in: R, G, B, A bytes, rows
// without padding (a 32-bit QImage's rows are 4 x width bytes).
class QImagePixels final : public RgbaImage {
public:
    explicit QImagePixels(QImage image)
        : RgbaImage(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(), image.width()),
          image_(std::move(image))
    {
    }

private:
    QImage image_;
};

} // namespace

std::unique_ptr<RgbaImage> rgbaImageFromQImage(QImage image, int maxWidth, int maxHeight, std::string* error)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        if (error) *error = "the image is empty";
        return nullptr;
    }
    // A 32-bit image nobody else holds is converted in its own memory, which the pixels then
    // keep: the photo is never in memory twice here.
    auto pixels = std::make_unique<QImagePixels>(std::move(image).convertToFormat(QImage::Format_RGBA8888_Premultiplied));

    int w = 0, h = 0;
    fittedSize(pixels->width(), pixels->height(), maxWidth, maxHeight, &w, &h);
    if (w == pixels->width() && h == pixels->height()) return pixels;
    return std::unique_ptr<RgbaImage>(resampleImage(*pixels, std::max(w, 1), std::max(h, 1)));
}

QImage qImageFromRgbaImage(std::unique_ptr<RgbaImage> pixels)
{
    if (!pixels || pixels->empty()) return QImage();
    // The image lies in the pixels' memory and frees them with its last copy.
    RgbaImage* held = pixels.release();
    return QImage(reinterpret_cast<uchar*>(held->pixels()), held->width(), held->height(), qsizetype(held->pitch()) * 4,
                  QImage::Format_RGBA8888_Premultiplied, [](void* info) { delete static_cast<RgbaImage*>(info); },
                  held);
}

std::unique_ptr<RgbaImage> rgbaImageFromFile(const QString& path, int maxWidth, int maxHeight, std::string* error)
{
    return std::unique_ptr<RgbaImage>(loadImageFile(QFile::encodeName(path).constData(), maxWidth, maxHeight, error));
}
