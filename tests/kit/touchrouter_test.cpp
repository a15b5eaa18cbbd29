/*
 * Checks how kit::TouchRouter turns mouse, wheel, middle-drag, trackpad-pinch and raw touch input
 * into one stream of (id, down, position) touches handed to its callback. Each test drives a
 * Recorder, whose router appends every touch it emits, then compares the recorded sequence. The
 * mouse appears as touch 1. Two-finger gestures use touches 2 and 3, placed kFingerOffset either
 * side of a centre: a pinch scales that offset and a pan moves both fingers together.
 * routeSceneEvent is checked for picking the gesture from a Qt scene event and returning false for
 * one it does not route.
 */
#include "kit/TouchRouter.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {
struct Touch {
    uintptr_t id;
    bool down;
    QPointF pos;
    bool operator==(const Touch& o) const { return id == o.id && down == o.down && pos == o.pos; }
};
// Lets gtest print a mismatched touch as {id down|up x,y} instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Touch& t)
{
    return out << "{" << t.id << (t.down ? " down " : " up ") << t.pos.x() << "," << t.pos.y() << "}";
}

struct Recorder {
    std::vector<Touch> touches;
    // The router's callback captures this Recorder and appends each touch in the order the router
    // emits it.
    kit::TouchRouter router{[this](uintptr_t id, bool down, QPointF pos) { touches.push_back({id, down, pos}); }};
};
constexpr double r = kit::TouchRouter::kFingerOffset;
} // namespace

TEST(TouchRouter, MouseIsTouchOne)
{
    Recorder rec;
    rec.router.mousePressed({10, 20});
    rec.router.mouseMoved({12, 22});
    rec.router.mouseReleased({12, 22});
    // A press, a move and a release each give one touch-1 event; the release repeats the last
    // position with down false.
    const std::vector<Touch> expected = {{1, true, {10, 20}}, {1, true, {12, 22}}, {1, false, {12, 22}}};
    EXPECT_EQ(rec.touches, expected);
}

TEST(TouchRouter, CtrlWheelIsAWholePinchAboutTheCursor)
{
    Recorder rec;
    // One call plays a whole pinch: fingers go down at 100 ± r, move to 100 ± 1.5·r, then lift
    // there.
    rec.router.wheelPinch({100, 200}, 1.5);
    const std::vector<Touch> expected = {
        {2, true, {100 - r, 200}},       {3, true, {100 + r, 200}},
        {2, true, {100 - 1.5 * r, 200}}, {3, true, {100 + 1.5 * r, 200}},
        {2, false, {100 - 1.5 * r, 200}}, {3, false, {100 + 1.5 * r, 200}}};
    EXPECT_EQ(rec.touches, expected);
}

TEST(TouchRouter, MiddleDragPansTwoFingersTogether)
{
    Recorder rec;
    rec.router.panPressed({50, 50});
    // Moving the centre from (50,50) to (70,40) shifts both fingers by (+20,−10) and keeps their
    // 2·r spread.
    rec.router.panMoved({70, 40});
    rec.router.panReleased();
    rec.router.panReleased();   // a second release sends nothing
    const std::vector<Touch> expected = {
        {2, true, {50 - r, 50}}, {3, true, {50 + r, 50}}, {2, true, {70 - r, 40}},
        {3, true, {70 + r, 40}}, {2, false, {70 - r, 40}}, {3, false, {70 + r, 40}}};
    EXPECT_EQ(rec.touches, expected);
}

TEST(TouchRouter, TrackpadPinchSpreadsTheFingersByEachUpdate)
{
    Recorder rec;
    rec.router.pinchBegan({0, 0});
    rec.router.pinchUpdated(0.5);
    rec.router.pinchEnded();
    // Six touches: two downs, two moves, two lifts. Index 2 is finger 2 moved to −(1 + 0.5)·r, and
    // index 5 is finger 3 lifting at +1.5·r.
    ASSERT_EQ(rec.touches.size(), 6u);
    EXPECT_EQ(rec.touches[2], (Touch{2, true, {-1.5 * r, 0}}));
    EXPECT_EQ(rec.touches[5], (Touch{3, false, {1.5 * r, 0}}));
}

TEST(TouchRouter, RealTouchesKeepDistinctNonZeroIdentifiers)
{
    Recorder rec;
    // A platform id of 0 is remapped, so recorded ids are never 0 and never collide with the
    // mouse's touch id.
    rec.router.touchPoint(0, true, {1, 1});
    rec.router.touchPoint(1, true, {2, 2});
    ASSERT_EQ(rec.touches.size(), 2u);
    EXPECT_NE(rec.touches[0].id, 0u);
    EXPECT_NE(rec.touches[0].id, rec.touches[1].id);
    EXPECT_NE(rec.touches[0].id, kit::TouchRouter::kMouseTouch);
}

TEST(TouchRouter, SceneEventsChooseTheRightGesture)
{
    Recorder rec;
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setPos({5, 6});
    press.setButton(Qt::LeftButton);
    EXPECT_TRUE(rec.router.routeSceneEvent(&press));
    QGraphicsSceneMouseEvent middle(QEvent::GraphicsSceneMousePress);
    middle.setPos({50, 60});
    middle.setButton(Qt::MiddleButton);
    EXPECT_TRUE(rec.router.routeSceneEvent(&middle));
    QGraphicsSceneMouseEvent right(QEvent::GraphicsSceneMousePress);
    right.setButton(Qt::RightButton);
    // The right button is not routed: it returns false and records nothing. That leaves three
    // touches, the left press as touch 1 and the middle press's two fingers.
    EXPECT_FALSE(rec.router.routeSceneEvent(&right));
    ASSERT_EQ(rec.touches.size(), 3u);
    EXPECT_EQ(rec.touches[0], (Touch{1, true, {5, 6}}));
    EXPECT_EQ(rec.touches[1], (Touch{2, true, {50 - r, 60}}));

    Recorder wheelRec;
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos({100, 100});
    wheel.setDelta(120);
    // With Ctrl held, a delta of 120 plays a whole pinch about (100,100). touches[3] is finger 3's
    // move to 100 + r·factor, and the factor is above 1 for a positive delta and below 1 for a
    // negative one.
    wheel.setModifiers(Qt::ControlModifier);
    EXPECT_TRUE(wheelRec.router.routeSceneEvent(&wheel));
    ASSERT_EQ(wheelRec.touches.size(), 6u);
    EXPECT_NEAR(wheelRec.touches[3].pos.x(), 100 + r * kit::TouchRouter::wheelPinchFactor(120), 1e-9);
    EXPECT_GT(kit::TouchRouter::wheelPinchFactor(120), 1.0);
    EXPECT_LT(kit::TouchRouter::wheelPinchFactor(-120), 1.0);
}
