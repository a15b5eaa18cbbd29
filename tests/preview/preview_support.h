#pragma once
// Shared pieces of the preview tests: a recording share service, an editor in a
// navigation stack on a 375 x 667 point screen, and helpers that wait for the event loop.

#include "EditorViewController.h"
#include "recording_share.h"

#include "quadrant_photo.h"
#include "scene_screen_test.h"

#include <functional>

class PreviewTest : public SceneScreenTest {
protected:
    // Pushes an editor for the photo and lets it draw once; the album saver stays unset.
    EditorViewController* openEditor(const QImage& photo);
    // Runs the event loop until done() or about two seconds have passed.
    static bool waitFor(const std::function<bool()>& done);
    // Draws a view (and everything on it) into an image at the screen's scale.
    static QImage snapshot(kit::View* view);

    RecordingShareService share;
};

// The shared portrait, cut to 3 x 4 (384 x 512).
QImage portraitPhoto();
void savePicture(const QImage& image, const std::string& name);
