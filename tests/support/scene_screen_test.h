#pragma once
// The base of the tests that run screens in a Graphics View scene on Qt's offscreen
// platform, with the engine on a headless GL context: a 375 x 667 point screen at scale 2,
// and a navigation over a plain root screen in the scene. The engine and the pasteboards'
// contents go at the end of each test.
#include "KSPasteboard.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

#include "gltest.h"
#include "mirovasystem.h"

#include <QGraphicsScene>

class SceneScreenTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        kit::Screen::set(QSizeF(375, 667), 2);
        navigation = new kit::NavigationController;
        scene.addItem(navigation->view());
        navigation->view()->setSize(QSizeF(375, 667));
        navigation->pushViewController(new kit::ViewController, false);
    }

    void TearDown() override
    {
        delete navigation;
        MirovaSystem::destroyInstance();
        KSPasteboard::shared().resetForTesting();
    }

    QGraphicsScene scene;
    kit::NavigationController* navigation = nullptr;
};
