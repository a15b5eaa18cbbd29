#pragma once
// The interface tests' photo of four flat quadrants: red, green on top, blue, grey below.
#include <QColor>
#include <QImage>

inline QImage quadrantPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    const QColor colours[4] = {QColor(200, 40, 20), QColor(30, 180, 60), QColor(20, 50, 210), QColor(128, 128, 128)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]);
    return image;
}
