/*
 * Feeds scripted press, move and lift events into TouchController::handleTouch and compares what
 * the controller reports to a RecordingListener against expected lines. Each sequence gets a fresh
 * controller and listener, so no touch state carries over between cases. The other tests check
 * that reset() drops held touches so that their later lifts are ignored, and that a controller
 * with no listener still tracks presses, as seen through state().
 */
#include "touchcontroller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records every call as a line such as "began 0 0" or "pinch 50 0 0 0 0".
class RecordingListener : public TouchController::TouchControllerListener {
public:
    std::vector<std::string> calls;

    void onTouchBegan(float x, float y) override { add("began", {x, y}); }
    void onTouchMoved(float x, float y) override { add("moved", {x, y}); }
    void onTouchEnded(float x, float y) override { add("ended", {x, y}); }
    void onPinch(float cx, float cy, float dx, float dy, float scale) override { add("pinch", {cx, cy, dx, dy, scale}); }
    void onTap(float x, float y) override { add("tap", {x, y}); }

private:
    // Each value is printed with %g, so whole numbers lose their decimals (10 prints as "10", 0.5
    // as "0.5"), which keeps the expected strings short.
    void add(const char* what, std::initializer_list<float> values)
    {
        std::string line = what;
        for (float v : values) {
            char number[32];
            std::snprintf(number, sizeof number, " %g", static_cast<double>(v));
            line += number;
        }
        calls.push_back(line);
    }
};

// One call to handleTouch: down is true for a press or for a move of an id already held, and false
// for its lift; there is no separate move flag.
struct Event {
    uintptr_t id;
    bool down;
    float x, y;
};

struct Sequence {
    const char* what;
    std::vector<Event> events;
    std::vector<std::string> expected;
};

// Touch ids are opaque uintptr_t values; only the fact that they differ matters here.
const uintptr_t A = 0x1000, B = 0x2000, C = 0x3000;

} // namespace

TEST(TouchController, GestureSequences)
{
    // Pinch lines read centre x, centre y, centre shift since the previous pinch line, then a
    // scale change. The expected numbers fit a scale change equal to the distance change since the
    // last event divided by the distance at the pinch's start. For example, B moving from 100 to
    // 150 with A at 0 gives (150−100)/100 = 0.5, while the centre moves from 50 to 75, a shift of
    // 25. The slop cases put its edge between 9 and 11 units.
    const Sequence sequences[] = {
        {"a press that stays inside the slop is a tap",
         {{A, true, 10, 10}, {A, true, 19, 10}, {A, false, 19, 10}},
         {"began 10 10", "tap 19 10", "ended 19 10"}},
        {"leaving the slop starts moves on that same event",
         {{A, true, 0, 0}, {A, true, 11, 0}, {A, true, 12, 0}, {A, false, 12, 0}},
         {"began 0 0", "moved 11 0", "moved 12 0", "ended 12 0"}},
        {"a move back inside the slop still counts as moved",
         {{A, true, 0, 0}, {A, true, 20, 0}, {A, true, 1, 0}, {A, false, 1, 0}},
         {"began 0 0", "moved 20 0", "moved 1 0", "ended 1 0"}},
        {"a pinch: zero deltas first, then relative to the start distance",
         {{A, true, 0, 0}, {B, true, 100, 0}, {B, true, 150, 0}, {A, false, 0, 0}, {B, false, 150, 0}},
         {"began 0 0", "pinch 50 0 0 0 0", "pinch 75 0 25 0 0.5", "ended 0 0"}},
        {"a finger left after a pinch sends nothing more",
         {{A, true, 0, 0}, {B, true, 100, 0}, {B, false, 100, 0}, {A, true, 40, 40}, {A, false, 40, 40}},
         {"began 0 0", "pinch 50 0 0 0 0", "ended 40 40"}},
        {"a third finger is ignored, including its lift",
         {{A, true, 0, 0}, {B, true, 100, 0}, {C, true, 50, 50}, {C, false, 50, 50}, {B, true, 120, 0}},
         {"began 0 0", "pinch 50 0 0 0 0", "pinch 60 0 10 0 0.2"}},
        {"a lift of a touch never held takes no slot and is no tap",
         {{C, false, 5, 5}, {A, true, 0, 0}, {A, false, 0, 0}},
         {"began 0 0", "tap 0 0", "ended 0 0"}},
        {"a pinch starting on one spot reports no scale change",
         {{A, true, 10, 10}, {B, true, 10, 10}, {B, true, 30, 10}, {B, true, 50, 10}},
         {"began 10 10", "pinch 10 10 0 0 0", "pinch 20 10 10 0 0", "pinch 30 10 10 0 0"}},
        {"the scale change uses the start distance, not the previous one",
         {{A, true, 0, 0}, {B, true, 10, 0}, {B, true, 20, 0}, {B, true, 30, 0}},
         {"began 0 0", "pinch 5 0 0 0 0", "pinch 10 0 5 0 1", "pinch 15 0 5 0 1"}},
        {"a new partner starts a new pinch, even while the other finger stays still",
         {{A, true, 0, 0}, {B, true, 10, 0}, {B, true, 20, 0}, {B, false, 20, 0}, {C, true, 0, 40}, {C, true, 0, 80}},
         {"began 0 0", "pinch 5 0 0 0 0", "pinch 10 0 5 0 1", "pinch 0 20 0 0 0", "pinch 0 40 0 20 1"}},
    };
    for (const Sequence& sequence : sequences) {
        TouchController controller;
        RecordingListener listener;
        controller.setListener(&listener);
        for (const Event& e : sequence.events) controller.handleTouch(e.id, e.down, e.x, e.y);
        EXPECT_EQ(listener.calls, sequence.expected) << sequence.what;
    }
}

TEST(TouchController, ResetForgetsHeldTouches)
{
    TouchController controller;
    RecordingListener listener;
    controller.setListener(&listener);
    controller.handleTouch(A, true, 0, 0);
    controller.handleTouch(B, true, 50, 0);
    controller.reset();
    // The cancelled touches' lifts are not ours any more; a fresh press is a new gesture.
    controller.handleTouch(A, false, 0, 0);
    controller.handleTouch(B, false, 50, 0);
    controller.handleTouch(C, true, 7, 7);
    controller.handleTouch(C, false, 7, 7);
    const std::vector<std::string> expected = {"began 0 0", "pinch 25 0 0 0 0", "began 7 7", "tap 7 7", "ended 7 7"};
    EXPECT_EQ(listener.calls, expected);
    // After the reset and one completed tap, no touch is held, and the test expects state() to
    // read 0.
    EXPECT_EQ(controller.state(), 0);
}

TEST(TouchController, WorksWithoutListener)
{
    TouchController controller;
    controller.handleTouch(A, true, 0, 0);
    controller.handleTouch(B, true, 10, 0);
    controller.handleTouch(A, false, 0, 0);
    // With B still down after A's lift, the test expects state() to read 1, falling to 0 once B
    // lifts; without a listener, these calls only update the controller's own state.
    EXPECT_EQ(controller.state(), 1);
    controller.handleTouch(B, false, 10, 0);
    EXPECT_EQ(controller.state(), 0);
}
