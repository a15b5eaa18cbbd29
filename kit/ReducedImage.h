#pragma once
// A photo decoded smaller than its file keeps the file's own size with it, so that the
// editor, which is only given the picture, can say that it was reduced and from what. The
// size travels in the image's text, which copies of the image keep.

#include <QImage>
#include <QSize>

namespace kit {

// Marks image as decoded from a file of the upright size source; nothing when the sizes
// are the same.
void markReducedFrom(QImage& image, QSize source);

// The upright size of the file the image was decoded from: the mark, else its own size.
QSize sourceSizeOf(const QImage& image);

} // namespace kit
