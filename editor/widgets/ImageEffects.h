#pragma once
// Blur, saturation, tint and mask for images: the frosted backgrounds and thumbnails.
// Results are made at the main screen's scale, like every picture the screens draw.

#include <QColor>
#include <QImage>
#include <array>
#include <cstdint>
#include <optional>

namespace ImageEffects {

enum BlurType { BlurNone = 0, BlurBox = 1, BlurTent = 2 };

// radius in points; blurType 0 none, 1 box, 2 tent (other values blur as tent).
// A null image (with a log line) when the image is smaller than one point either way or
// has no pixels, or when a mask is given that has none.
QImage applyBlurWithRadius(const QImage& image, double radius, int blurType, const std::optional<QColor>& tintColor,
                           double saturationDeltaFactor, const QImage* maskImage = nullptr);

QImage applyLightEffect(const QImage& image);
QImage applyExtraLightEffect(const QImage& image);
QImage applyDarkEffect(const QImage& image);
QImage applyDarkEffectWithTent(const QImage& image, double radius);
QImage applyTintEffectWithColor(const QImage& image, const QColor& color);

// The convolution size for a radius in points at a screen scale: always odd.
int blurKernelSize(double radius, double scale);
// The 4 x 4 saturation matrix in 1/256 units, rows in the buffer's channel order
// (B, G, R, A), each row the weights of that input channel in the four outputs.
std::array<int16_t, 16> saturationMatrix(double factor);

// The blur steps on their own, on premultiplied B, G, R, A pixels (edges extended).
void boxBlur(QImage& image, int kernel);
void tentBlur(QImage& image, int kernel);
void applySaturation(QImage& image, const std::array<int16_t, 16>& matrix);

} // namespace ImageEffects
