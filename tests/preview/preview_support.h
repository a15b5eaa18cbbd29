#pragma once
// Shared pieces of the preview tests: a recording share service, an editor in a
// navigation stack on a 375 x 667 point screen, and pictures of views.

#include "EditorViewController.h"
#include "recording_share.h"

#include "quadrant_photo.h"
#include "scene_screen_test.h"

#include <QTest>

#include <string>

class PreviewTest : public SceneScreenTest {
protected:
    // Pushes an editor for the photo and lets it draw once; the album saver stays unset.
    EditorViewController* openEditor(const QImage& photo);
    // How long QTest::qWaitFor waits for the event loop: generous, CI machines can be busy.
    static constexpr int kWaitMs = 30000;
    // Draws a view (and everything on it) into an image at the screen's scale.
    static QImage snapshot(kit::View* view);

    RecordingShareService share;
};

// The shared portrait, cut to 3 x 4 (384 x 512).
QImage portraitPhoto();
void savePicture(const QImage& image, const std::string& name);
