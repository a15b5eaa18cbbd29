#pragma once
// Pictures made with Qt, written like every other test picture: as PNG under
// build/test-output/<area>/ so that a person can look at them.
#include "testoutput.h"

#include <QColor>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <string>

namespace testing_support {

// Writes an image as build/test-output/<area>/<fileName> and returns that path.
inline std::string saveQImagePng(const QImage& image, const std::string& area, const std::string& fileName)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const std::string path = outputDir(area) + "/" + fileName;
    writePng(path, rgba.constBits(), rgba.width(), rgba.height(), int(rgba.bytesPerLine()));
    return path;
}

// The screens' dark background.
inline QColor screenBackground() { return QColor(28, 29, 34); }

// A region of a scene drawn `scale` pixels a point over a background.
inline QImage renderScene(QGraphicsScene& scene, const QRectF& region, double scale = 2.0,
                          const QColor& background = screenBackground())
{
    QImage image((region.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    scene.render(&painter, QRectF(QPointF(0, 0), region.size() * scale), region);
    return image;
}

} // namespace testing_support
