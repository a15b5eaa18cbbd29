#pragma once
// The desktop tests' window: the program's root navigation (settings and help registered)
// over a plain root screen in the real window, and what the tests share: keys on the
// window, a mouse that moves without a button, the editor opened with a tool chosen, the
// topmost item of a class, waiting for one, and pictures in test-output/desktop.
#include "EditorViewController.h"
#include "KSHelpCurtain.h"
#include "MVNavigationViewController.h"
#include "ShellScreens.h"
#include "modes/MVStripButton.h"

#include "kit/UserDefaults.h"
#include "mirovasystem.h"
#include "qimage_png.h"
#include "window_test.h"
#include "wait.h"

#include <QGraphicsScene>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <string>

class DesktopWindow : public WindowTest {
protected:
    void SetUp() override
    {
        // Not a first launch: the editor does not open by itself.
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
        openWindow({}, [this] {
            shell = new MVNavigationViewController(new kit::ViewController);
            registerShellScreens(*shell);
            return shell;
        });
        settle();
    }

    static void run(int ms) { QTest::qWait(ms); }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 5000); run(100); }

    // The window maximised (an empty size) or at a size; without a window manager (the test
    // display) a maximised window keeps its size, so it is given the screen's.
    void resizeWindow(QSize size)
    {
        if (size.isEmpty()) {
            window->showMaximized();
            window->setGeometry(window->screen()->availableGeometry());
        } else {
            window->showNormal();
            window->resize(size);
        }
        run(400);
    }

    // The mean distance from `centre` of the pixels that differ by more than `threshold`
    // between two frames, within `reach` of it; -1 when none do.
    static double changedRadius(const QImage& a, const QImage& b, QPointF centre, double reach, int threshold = 40)
    {
        double sum = 0;
        int n = 0;
        for (int y = std::max(0, int(centre.y() - reach)); y < std::min(a.height(), int(centre.y() + reach)); ++y)
            for (int x = std::max(0, int(centre.x() - reach)); x < std::min(a.width(), int(centre.x() + reach)); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                const int d = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
                const double r = std::hypot(x - centre.x(), y - centre.y());
                if (d > threshold && r <= reach) {
                    sum += r;
                    ++n;
                }
            }
        return n ? sum / n : -1;
    }

    // A key as the keyboard gives it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.get(), key, modifiers);
        run(30);
    }

    // The mouse moves to a point with no button held. The event goes to the window alone:
    // the display's real pointer (which other windows on it share) stays where it is.
    void hoverTo(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, gl->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        run(400);
    }

    // The editor on a photo (the start picture when none is given), once its engine is made.
    EditorViewController* openEditor(const std::function<void(EditorViewController&)>& prepare = {})
    {
        auto* editor = qobject_cast<EditorViewController*>(shell->instantiateViewController("editorVC", "Main"));
        if (prepare) prepare(*editor);
        navigation->pushViewController(editor, false);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000); }();
        run(1500);
        return editor;
    }

    // Taps a tool of the strip; its hint is put away, so that keys and the mouse reach the photo.
    void chooseTool(const QString& title)
    {
        auto* tool = findItem<MVStripItemButton>(
            [&](MVStripItemButton* button) { return button->buttonTitle().compare(title, Qt::CaseInsensitive) == 0; });
        ASSERT_NE(tool, nullptr) << title.toStdString();
        tap(tool->sceneBoundingRect().center());
        hideHints();
        run(600);
    }

    void hideHints()
    {
        while (auto* curtain = findItem<KSHelpCurtain>([](KSHelpCurtain* c) { return !c->isHiding(); }))
            curtain->hideCurtain();
    }

    // A stroke over the left cheek of the photo.
    void strokeCheek()
    {
        const QSizeF size = window->viewport()->size();
        const QPointF cheek(size.width() * 0.40, size.height() * 0.40);
        stroke({cheek, cheek + QPointF(25, 8), cheek + QPointF(5, 22), cheek + QPointF(30, 30)});
        run(300);
    }

    // The visible item of a class whose test passes, topmost first.
    template <class T>
    T* findItem(const std::function<bool(T*)>& test = {})
    {
        for (QGraphicsItem* item : window->scene()->items()) {
            auto* object = dynamic_cast<T*>(item->toGraphicsObject());
            if (object && object->isVisible() && (!test || test(object))) return object;
        }
        return nullptr;
    }

    // The same, waited for (null when none came in time).
    template <class T>
    T* waitForItem(const std::function<bool(T*)>& test, int timeoutMs = 8000)
    {
        T* found = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = findItem<T>(test)) != nullptr, timeoutMs); }();
        return found;
    }

    void screenshot(const std::string& name)
    {
        run(350);
        testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", name);
    }

    MVNavigationViewController* shell = nullptr;
};
