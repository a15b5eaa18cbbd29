#pragma once
// A left-button mouse event sent through a scene as the window would send it: a press,
// a move with the button held, or the release.

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

inline void sendSceneMouse(QGraphicsScene& scene, QEvent::Type type, QPointF at)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    event.setButtonDownScreenPos(Qt::LeftButton, at.toPoint());
    event.setAccepted(false);
    QCoreApplication::sendEvent(&scene, &event);
}
