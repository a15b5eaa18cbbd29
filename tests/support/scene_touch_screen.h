#pragma once
// A phone-sized screen in a Graphics View scene for tests of views on Qt's offscreen
// platform: a background view that counts the touches reaching it, mouse events sent
// through the scene as the window sends them (taps and drags), and pictures of the scene
// written under test-output/<area>.
#include "qimage_png.h"

#include "kit/Screen.h"
#include "kit/View.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QString>
#include <QTest>

#include <optional>
#include <string>

namespace testing_support {

// One left-button event sent to a scene at `at`; the button went down at `down` (at `at`
// when not given). A move carries no button of its own, only the one held.
inline void sendSceneMouse(QGraphicsScene& scene, QEvent::Type type, QPointF at, std::optional<QPointF> down = {})
{
    const QPointF pressed = down.value_or(at);
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, pressed);
    event.setButtonDownScreenPos(Qt::LeftButton, pressed.toPoint());
    event.setAccepted(false);
    QCoreApplication::sendEvent(&scene, &event);
}

// A press and a release at one point.
inline void tapScene(QGraphicsScene& scene, QPointF at)
{
    sendSceneMouse(scene, QEvent::GraphicsSceneMousePress, at);
    sendSceneMouse(scene, QEvent::GraphicsSceneMouseRelease, at);
}

class TouchCatcher : public kit::View {
public:
    int touches = 0;

protected:
    void touchesBegan(const QPointF&) override { ++touches; }
};

// A screen of `size` points at `scale` with a catcher of touches as its root view.
struct SceneScreen {
    QGraphicsScene scene;
    TouchCatcher* root = new TouchCatcher;

    explicit SceneScreen(QSizeF size = QSizeF(375, 667), double scale = 2.0)
    {
        kit::Screen::set(size, scale);
        root->setSize(size);
        root->setBackgroundColor(screenBackground());
        scene.addItem(root);
        scene.setSceneRect(QRectF(QPointF(0, 0), size));
    }

    void mouse(QEvent::Type type, QPointF at, std::optional<QPointF> down = {})
    {
        sendSceneMouse(scene, type, at, down);
    }

    void tap(QPointF at) { tapScene(scene, at); }

    // A press at `from`, `steps` moves on the straight line to `to`, and the release there.
    void drag(QPointF from, QPointF to, int steps = 8)
    {
        mouse(QEvent::GraphicsSceneMousePress, from);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::GraphicsSceneMouseMove, from + (to - from) * (double(i) / steps));
        mouse(QEvent::GraphicsSceneMouseRelease, to);
    }

    // Lets running animations finish (they run on real time). The margin covers a timer
    // tick that comes late on a busy machine, so the last frame has been applied.
    static void settle(int ms) { QTest::qWait(ms + kLateTickMargin); }
    static constexpr int kLateTickMargin = 250;

    QImage render(const QRectF& region, double scale = 2.0, const QColor& background = screenBackground())
    {
        return renderScene(scene, region, scale, background);
    }

    // Writes a picture as test-output/<area>/<name>.png and returns its path.
    static QString save(const QImage& image, const std::string& area, const QString& name)
    {
        return QString::fromStdString(saveQImagePng(image, area, name.toStdString() + ".png"));
    }
};

} // namespace testing_support
