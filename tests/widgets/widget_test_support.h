#pragma once
// A phone-sized screen in a scene for widget tests: a background view that records the
// touches reaching it, taps sent through the scene as the window would send them, and
// pictures of the scene written to test-output/widgets.

#include "kit/Screen.h"
#include "kit/View.h"
#include "scene_mouse.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace widget_tests {

class TouchCatcher : public kit::View {
public:
    int touches = 0;

protected:
    void touchesBegan(const QPointF&) override { ++touches; }
};

struct Screen {
    QGraphicsScene scene;
    TouchCatcher* root = new TouchCatcher;

    explicit Screen(QSizeF size = QSizeF(375, 667), double scale = 2.0)
    {
        kit::Screen::set(size, scale);
        root->setSize(size);
        root->setBackgroundColor(QColor(28, 29, 34));
        scene.addItem(root);
        scene.setSceneRect(QRectF(QPointF(0, 0), size));
    }

    void mouse(QEvent::Type type, QPointF at) { sendSceneMouse(scene, type, at); }

    void tap(QPointF at)
    {
        mouse(QEvent::GraphicsSceneMousePress, at);
        mouse(QEvent::GraphicsSceneMouseRelease, at);
    }

    // Lets running animations finish (they run on real time). The margin covers a timer
    // tick that comes late on a busy machine, so the last frame has been applied.
    static void settle(int ms) { QTest::qWait(ms + kLateTickMargin); }
    static constexpr int kLateTickMargin = 250;

    QImage render(const QRectF& region, double scale = 2.0)
    {
        QImage image((region.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(28, 29, 34));
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        scene.render(&painter, QRectF(QPointF(0, 0), region.size() * scale), region);
        return image;
    }

    static QString save(const QImage& image, const QString& name)
    {
        const QString dir = QString(LUMETTA_TEST_OUTPUT_DIR) + "/widgets";
        QDir().mkpath(dir);
        const QString path = dir + "/" + name + ".png";
        image.save(path);
        return path;
    }
};

} // namespace widget_tests
