#pragma once
// A phone-sized screen in a scene for widget tests (a background view that records the
// touches reaching it, taps sent through the scene as the window would send them), with
// pictures of the scene written to test-output/widgets.

#include "scene_touch_screen.h"

namespace widget_tests {

using testing_support::TouchCatcher;

struct Screen : testing_support::SceneScreen {
    using SceneScreen::SceneScreen;
    static QString save(const QImage& image, const QString& name) { return SceneScreen::save(image, "widgets", name); }
};

} // namespace widget_tests
