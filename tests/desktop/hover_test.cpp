// The mouse over the editor: the brush ring follows the pointer before any press, at the
// size a stroke paints, and the cursor says what a press does (the brush over the photo,
// the plain pointer over controls, the closed hand while the middle button drags).
#include "desktop_window.h"

#include "EditorGLView.h"
#include "EditorViewController.h"
#include "KSHelpCurtain.h"
#include "MVTopBar.h"

#include "skintool.h"

namespace {

class Hover : public DesktopWindow {
protected:
    void moveTo(QPointF at) { hoverTo(at); }

    // The cursor the editor's photo view asks for (the window shows it while the display's
    // pointer is over the window).
    Qt::CursorShape cursor() const
    {
        QGraphicsObject* photoView = navigation->topViewController()->view();
        return photoView->hasCursor() ? photoView->cursor().shape() : Qt::ArrowCursor;
    }

    // The classes of the visible items at a point, topmost first (for failure messages).
    std::string itemsAt(QPointF at) const
    {
        std::string names;
        for (QGraphicsItem* item : window->scene()->items(at))
            if (QGraphicsObject* object = item->toGraphicsObject(); object && item->isVisible())
                names += std::string(object->metaObject()->className()) + " ";
        return names;
    }

    QImage frame() { return gl->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

};

TEST_F(Hover, TheBrushRingFollowsThePointerAtTheStrokesSize)
{
    openEditor();
    chooseTool("Clean");
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    const QSizeF size = window->viewport()->size();
    const QPointF a(size.width() * 0.35, size.height() * 0.38), b(size.width() * 0.65, size.height() * 0.55);

    moveTo(a);
    EXPECT_EQ(cursor(), Qt::CrossCursor);
    EXPECT_TRUE(engine->skinTool()->ringShown);
    const QImage atA = frame();
    testing_support::saveQImagePng(atA, "desktop", "hover_ring.png");
    moveTo(b);
    const QImage atB = frame();

    // The frames differ in a ring about each pointer position as wide as a stroke's dab:
    // the brush size is the dab's diameter, in drawable pixels.
    const double scale = gl->devicePixelRatioF() / static_cast<EditorGLView*>(navigation->topViewController()->view())->drawableScale();
    const double radius = engine->getBrushRadius() / 2 * scale;
    EXPECT_NEAR(changedRadius(atA, atB, a, radius * 1.6), radius, radius * 0.2);
    EXPECT_NEAR(changedRadius(atA, atB, b, radius * 1.6), radius, radius * 0.2);

    // The pointer leaves the window: the ring goes.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(gl, &leave);
    run(400);
    EXPECT_FALSE(engine->skinTool()->ringShown);
}

TEST_F(Hover, TheCursorSaysWhatAPressDoes)
{
    EditorViewController* editor = openEditor();
    const QSizeF size = window->viewport()->size();
    const QPointF photo(size.width() * 0.5, size.height() * 0.45);

    moveTo(photo);
    EXPECT_EQ(cursor(), Qt::ArrowCursor) << "no tool chosen: a press paints nothing";
    chooseTool("Clean");
    moveTo(photo + QPointF(4, 4));
    EXPECT_EQ(cursor(), Qt::CrossCursor) << "a brush is chosen; under the pointer: " << itemsAt(photo);

    moveTo(editor->mvTopBar()->leftButton()->sceneBoundingRect().center());
    EXPECT_EQ(cursor(), Qt::ArrowCursor) << "over a control";
    EXPECT_FALSE(MirovaSystem::getInstance()->skinTool()->ringShown) << "no ring under a control";

    moveTo(photo);
    QTest::mousePress(gl, Qt::MiddleButton, Qt::NoModifier, photo.toPoint());
    run(50);
    EXPECT_EQ(cursor(), Qt::ClosedHandCursor) << "the middle button drags the photo";
    QTest::mouseRelease(gl, Qt::MiddleButton, Qt::NoModifier, photo.toPoint());
    run(50);
    EXPECT_EQ(cursor(), Qt::CrossCursor);
}

} // namespace
