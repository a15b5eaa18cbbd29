#pragma once
// Shared helpers of the mode controller's tests: a phone-sized scene with the editor's root
// view, a delegate that records what the controller asks, a manual clock, an engine on a
// small portrait, taps and drags sent through the scene, and pictures of the scene.

#include "EditorModeController.h"
#include "MVModeControllerDelegate.h"
#include "gltest.h"
#include "kit/Clock.h"
#include "kit/View.h"
#include "mirovasystem.h"
#include "scene_touch_screen.h"

#include <QEvent>
#include <QGraphicsScene>
#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

namespace modes_tests {

struct Curtain {
    QString text;
    unsigned icon = 0;
    int video = -1;   // -1: sent without a video key
};

class RecordingDelegate : public QObject, public MVModeControllerDelegate {
public:
    std::vector<unsigned> modes;
    std::vector<Curtain> curtains;
    int draws = 0;
    int resets = 0;

    void mvNeedsToDraw() override { ++draws; }
    void mvModeChanged(unsigned mode) override { modes.push_back(mode); }
    void mvModeResetToOriginal() override { ++resets; }
    void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon) override
    {
        curtains.push_back({text, icon, -1});
    }
    void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon, unsigned video) override
    {
        curtains.push_back({text, icon, int(video)});
    }
};

// A 375 x 667 point screen at scale 2 with the editor's root view in a scene; pictures go to
// test-output/editor.
struct Scene : testing_support::SceneScreen {
    explicit Scene(QSizeF size = QSizeF(375, 667)) : SceneScreen(size) {}
    static QString save(const QImage& image, const QString& name) { return SceneScreen::save(image, "editor", name); }
};

// Fresh help state, the shared controller reset, a manual clock and a recording delegate
// for every test.
class ModesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    EditorModeController& modes() { return EditorModeController::shared(); }
    kit::ManualClock clock;
    RecordingDelegate delegate;
};

// The same with an engine on a 96 x 96 portrait and the controller attached to a scene.
class EngineModesTest : public ModesTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // One update and draw, as the editor's frame loop does.
    void frame();
    // One stroke with the current control mode across the middle of the photo.
    void stroke();

    MirovaSystem* engine = nullptr;
    Scene* screen = nullptr;
};

bool near(QColor a, QColor b, int tolerance = 4);

} // namespace modes_tests
