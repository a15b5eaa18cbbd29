#pragma once
// A photo decoded smaller than its file keeps the file's own size with it, so that the
// editor, which is only given the picture, can say that it was reduced and from what. The
// size travels in the image's text, which copies of the image keep.

#include <QImage>
#include <QSize>

namespace kit {

// Marks image as decoded from a file of the upright size source (a decoder calls it on
// every picture it reads, reduced or not, so that no text from the file passes for a mark).
void markReducedFrom(QImage& image, QSize source);

// The upright size of the file the image was decoded from: the mark when the image is that
// size reduced with its proportions kept, else the image's own size.
QSize sourceSizeOf(const QImage& image);

} // namespace kit
