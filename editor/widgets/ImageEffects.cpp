/*
 * Produces the frosted images. The input is redrawn at screen scale into a premultiplied buffer,
 * and a copy is blurred by one-dimensional passes along rows and then columns, optionally
 * resaturated and limited by a mask. The copy is then drawn over the sharp input, and everything
 * is covered by a tint fill. The presets below only fix the radius, blur type, tint and
 * saturation.
 */
#include "ImageEffects.h"
#include "kit/LogCategories.h"

#include "kit/Screen.h"

#include <QDebug>
#include <QPainter>
#include <cfloat>
#include <cmath>
#include <vector>

namespace ImageEffects {

namespace {

QString describe(const QImage& image)
{
    return QString("<QImage %1 x %2 px, scale %3>").arg(image.width()).arg(image.height()).arg(image.devicePixelRatio());
}

// One pass of a 1D convolution with integer weights along rows (horizontal) or
// columns, edges extended, rounded to nearest.
void convolve1D(QImage& image, const std::vector<int>& weights, bool horizontal)
{
    // Pixels are read as four bytes each, so the image must be a 32-bit format, as the canvases
    // made here are.
    const int w = image.width(), h = image.height();
    const int half = int(weights.size()) / 2;
    int total = 0;
    for (int weight : weights) total += weight;
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<uint8_t> source(size_t(length) * 4);
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> uint8_t* {
            return horizontal ? image.scanLine(line) + size_t(i) * 4 : image.scanLine(i) + size_t(line) * 4;
        };
        // The line is copied first, so every output reads the original neighbours and never pixels
        // this pass has already written.
        for (int i = 0; i < length; ++i) std::copy_n(pixel(i), 4, &source[size_t(i) * 4]);
        for (int i = 0; i < length; ++i) {
            int sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < int(weights.size()); ++k) {
                // Indices past either end clamp to the first or last pixel, which extends the
                // edges.
                const int j = std::clamp(i + k - half, 0, length - 1);
                for (int c = 0; c < 4; ++c) sum[c] += weights[size_t(k)] * source[size_t(j) * 4 + size_t(c)];
            }
            uint8_t* out = pixel(i);
            // Adding half the total rounds to nearest; for example, with weights 1, 2, 3, 2, 1
            // (total 9) a sum of 14 gives (14 + 4) / 9 = 2.
            for (int c = 0; c < 4; ++c) out[c] = uint8_t((sum[c] + total / 2) / total);
        }
    }
}

// Draws the image upright into a premultiplied buffer of its point size at the scale.
QImage canvasFor(const QImage& image, double scale)
{
    // The point size is kept and the pixel count follows the scale; for example, a 300 x 200 image
    // at ratio 1 on a scale-2 screen becomes 600 x 400 pixels.
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    QImage canvas(QSize(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), points), image);
    return canvas;
}

} // namespace

int blurKernelSize(double radius, double scale)
{
    // For example, radius 10 at scale 2: 10 x 2 x 3 x sqrt(2 pi) / 4 = 37.6, plus 0.5 floored
    // gives 38, and bumping to odd gives 39. An odd kernel has a centre tap, so the blur does not
    // shift the image.
    int k = int(std::floor(radius * scale * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5));
    if (k % 2 == 0) k += 1;
    return k;
}

std::array<int16_t, 16> saturationMatrix(double s)
{
    // At s = 1 the matrix is the identity (256 on the diagonal after rounding). At s = 0 all three
    // colour outputs get the same weighted sum, which is grey. Values outside 0..1 move away from
    // or through grey.
    const double m[16] = {
        0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s, 0,
        0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s, 0,
        0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s, 0,
        0, 0, 0, 1,
    };
    std::array<int16_t, 16> out{};
    for (int i = 0; i < 16; ++i) out[size_t(i)] = int16_t(std::lround(m[i] * 256.0));
    return out;
}

void boxBlur(QImage& image, int kernel)
{
    // A kernel of 1 or less would leave the image unchanged, so it is skipped.
    if (kernel <= 1) return;
    const std::vector<int> weights(size_t(kernel), 1);
    convolve1D(image, weights, true);
    convolve1D(image, weights, false);
}

void tentBlur(QImage& image, int kernel)
{
    if (kernel <= 1) return;
    std::vector<int> weights(static_cast<size_t>(kernel));
    const int half = kernel / 2;
    // The weights rise by one to the centre and fall back; a kernel of 5 gives 1, 2, 3, 2, 1.
    for (int i = 0; i < kernel; ++i) weights[size_t(i)] = half + 1 - std::abs(i - half);
    convolve1D(image, weights, true);
    convolve1D(image, weights, false);
}

void applySaturation(QImage& image, const std::array<int16_t, 16>& matrix)
{
    constexpr int divisor = 256;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uint8_t* p = row + size_t(x) * 4;
            int out[4];
            for (int j = 0; j < 4; ++j) {
                int sum = 0;
                // Output channel j sums every input channel i times the entry in row i, column j.
                for (int i = 0; i < 4; ++i) sum += p[i] * matrix[size_t(i * 4 + j)];
                // Halves round away from zero before the 1/256 scale is removed, and the result is
                // clamped to a byte because negative or large weights can leave 0..255.
                out[j] = std::clamp((sum + (sum >= 0 ? divisor / 2 : -divisor / 2)) / divisor, 0, 255);
            }
            // Colour stays within its alpha, so the premultiplied pixel stays valid.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(out[c], out[3]));
            p[3] = uint8_t(out[3]);
        }
    }
}

QImage applyBlurWithRadius(const QImage& image, double radius, int blurType, const std::optional<QColor>& tintColor,
                           double saturationDeltaFactor, const QImage* maskImage)
{
    // A null image is divided by 1, so it measures 0 x 0 points and fails the size check.
    const QSizeF points = QSizeF(image.size()) / (image.isNull() ? 1.0 : image.devicePixelRatio());
    if (points.width() < 1 || points.height() < 1) {
        qCWarning(lcEditor).noquote() << QString::asprintf("*** error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: ",
                                                  points.width(), points.height()) + describe(image);
        return QImage();
    }
    if (image.isNull()) {
        qCWarning(lcEditor).noquote() << "*** error: image must be backed by a CGImage: " + describe(image);
        return QImage();
    }
    if (maskImage && maskImage->isNull()) {
        qCWarning(lcEditor).noquote() << "*** error: maskImage must be backed by a CGImage: " + describe(*maskImage);
        return QImage();
    }

    const double scale = kit::Screen::scale();
    // Tiny radii and saturation factors within float epsilon of 1 skip their step; when both skip,
    // effect stays null and only the input and tint are drawn.
    const bool hasBlur = blurType != BlurNone && radius > FLT_EPSILON;
    const bool hasSaturationChange = std::fabs(saturationDeltaFactor - 1.0) > FLT_EPSILON;
    const QImage input = canvasFor(image, scale);

    QImage effect;
    if (hasBlur || hasSaturationChange) {
        effect = input.copy();
        if (hasBlur) {
            const int kernel = blurKernelSize(radius, scale);
            if (blurType == BlurBox) {
                // Box blur runs three passes of the same kernel, while tent blur runs one; any
                // blurType other than none or box ends up here as tent.
                for (int pass = 0; pass < 3; ++pass) boxBlur(effect, kernel);
            } else {
                tentBlur(effect, kernel);
            }
        }
        if (hasSaturationChange) applySaturation(effect, saturationMatrix(saturationDeltaFactor));
    }

    QImage output(input.size(), QImage::Format_ARGB32_Premultiplied);
    output.setDevicePixelRatio(scale);
    output.fill(Qt::transparent);
    QPainter painter(&output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(QPointF(0, 0), points);
    painter.drawImage(rect, input);
    if (!effect.isNull()) {
        if (maskImage) {
            // The mask's alpha (or, for an opaque mask, its brightness) limits the effect.
            QImage mask;
            // An image without alpha has its grey values reinterpreted as alpha bytes, so white
            // keeps the effect and black removes it.
            if (maskImage->hasAlphaChannel()) {
                mask = maskImage->convertToFormat(QImage::Format_Alpha8);
            } else {
                mask = maskImage->convertToFormat(QImage::Format_Grayscale8);
                mask.reinterpretAsFormat(QImage::Format_Alpha8);
            }
            // The mask is stretched to the effect's pixel size and ratio so that it lines up with
            // it pixel for pixel.
            mask = mask.scaled(effect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            mask.setDevicePixelRatio(effect.devicePixelRatio());
            QPainter maskPainter(&effect);
            // DestinationIn scales the effect by the mask's alpha, so where the mask is clear the
            // sharp input below shows through.
            maskPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            maskPainter.drawImage(QPointF(0, 0), mask);
        }
        painter.drawImage(rect, effect);
    }
    // The tint goes over the whole rect after the effect, masked or not, so it covers the
    // unblurred parts too.
    if (tintColor) painter.fillRect(rect, *tintColor);
    return output;
}

QImage applyLightEffect(const QImage& image)
{
    // Each preset fixes radius, blur type, tint and saturation; the presets differ in radius and
    // tint, while saturation 1.8 is shared by all four defined here.
    return applyBlurWithRadius(image, 30, BlurBox, QColor::fromRgbF(1.0, 1.0, 1.0, 0.3), 1.8);
}

QImage applyExtraLightEffect(const QImage& image)
{
    return applyBlurWithRadius(image, 20, BlurBox, QColor::fromRgbF(0.97, 0.97, 0.97, 0.82), 1.8);
}

QImage applyDarkEffect(const QImage& image)
{
    return applyBlurWithRadius(image, 10, BlurBox, QColor::fromRgbF(0.11, 0.11, 0.11, 0.73), 1.8);
}

// Only this preset takes its radius from the caller, and it uses the tent blur.
QImage applyDarkEffectWithTent(const QImage& image, double radius)
{
    return applyBlurWithRadius(image, radius, BlurTent, QColor::fromRgbF(0.11, 0.11, 0.11, 0.5), 1.8);
}

QImage applyTintEffectWithColor(const QImage& image, const QColor& color)
{
    QColor tint = color;
    if (color.isValid()) tint.setAlphaF(0.6);   // grey or RGB: keep the colour, alpha 0.6
    // A factor of -1 counts as a saturation change, so the colours are run through the matrix for
    // s = -1.
    return applyBlurWithRadius(image, 10, BlurBox, tint, -1.0);
}

} // namespace ImageEffects
