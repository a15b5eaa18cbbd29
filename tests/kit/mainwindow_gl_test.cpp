/*
 * Shows a main window whose root is a navigation stack holding one screen, waits until it is
 * exposed, then checks three things: the viewport is an OpenGL ES context of version 2 or later,
 * the screen size, scale and top view follow the 300×540 window, and the centre of the grabbed
 * frame has one fixed colour.
 */
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>

TEST(MainWindowGL, ViewportIsAnOpenGLES2ContextAndTheScreenFollowsTheWindow)
{
    // A GL context needs a real display, so the test is skipped on the offscreen platform.
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
    kit::MainWindow window;
    auto* navigation = new kit::NavigationController;
    navigation->pushViewController(new kit::ViewController, false);
    window.setRootViewController(navigation);
    window.resize(300, 540);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* gl = qobject_cast<QOpenGLWidget*>(window.viewport());
    ASSERT_NE(gl, nullptr);
    // The context can appear after the window is exposed, so it is polled for up to 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(gl->context() && gl->context()->isValid(), 3000);
    EXPECT_TRUE(gl->context()->isOpenGLES());
    EXPECT_GE(gl->format().majorVersion(), 2);

    EXPECT_EQ(kit::Screen::size(), QSizeF(300, 540));
    EXPECT_EQ(kit::Screen::scale(), window.devicePixelRatioF());
    EXPECT_EQ(navigation->topViewController()->view()->size(), QSizeF(300, 540));
    const QImage frame = gl->grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelColor(150, 270), QColor(28, 29, 34));
}
