#pragma once
// The engine's platform on Linux: render targets with a CPU mirror, pictures decoded
// with libpng and libjpeg, temporary files in a private per-user directory; the engine's
// bundle paths ("assets/...") are read from the application bundle wherever the program
// was started (apppaths::inBundle), and the working directory is left alone.

#include "platform/platform.h"

#include <string>

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();

    bool isTablet() override;
    Fbo* createFbo(int w, int h) override;
    int getOrientation() override;
    RgbaImage* loadImage(const char* path) override;
    int getDeviceClass() override;
    bool hasWatermark() override;
    bool storeImage(Fbo* target, int orientation, char* metadata) override;
    char* saveShareImage(Fbo* target, char* metadata) override;
    int getScreenScale() override;
    void getTempPath(char* buffer, const char* name) override;
    // A fence sync where EGL offers them (GpuFence).
    std::unique_ptr<GpuWorkMark> markIssuedWork() override;

    // The interface tells the platform its window's device pixel ratio.
    void setScreenScale(int scale) { screenScale_ = scale; }
    // The tablet layout is chosen by configuration (LUMETTA_TABLET=1), never guessed.
    void setTablet(bool tablet) { tablet_ = tablet; }
    // The tiled watermark over the finished photo is a build of ours for trials: off
    // unless configured (LUMETTA_WATERMARK=1 or this setter, before an engine is made).
    void setWatermark(bool watermark) { watermark_ = watermark; }
    // The encoding of stored pictures: 101 PNG, 102 TIFF, else JPEG of that quality (85
    // when 0 or below). The interface passes the user default "quality".
    void setImageQuality(int quality) { imageQuality_ = quality; }
    // Where shared pictures go: the application's private documents folder. The
    // interface may set it; the default is apppaths::documentsDirectory()
    // ($XDG_DATA_HOME/lumetta/Documents).
    void setDocumentsDirectory(const std::string& dir) { documentsDirectory_ = dir; }
    std::string documentsDirectory() const;

    // The private per-user directory for the stored session and the original photo's
    // pixels (created 0700 on first use): apppaths::sessionDirectory() ($LUMETTA_TEMP_DIR,
    // else $XDG_STATE_HOME/lumetta/session), else /tmp/lumetta-<uid>. Empty, with the errno
    // that says why in *error, when it cannot be made or is not private (a link, another
    // user's, writable by others): no other folder is taken in its place.
    static std::string temporaryDirectory(int* error = nullptr);
    // getTempPath without a platform object (no GL objects are made).
    static void temporaryPath(char* buffer, const char* name);

private:
    int screenScale_ = 1;
    bool tablet_ = false;
    bool watermark_ = false;
    int imageQuality_ = 0;
    std::string documentsDirectory_;
    int shareCounter_ = 0;
};

// Whether the bundle the engine reads from is there; false (with a message) when not.
bool checkBundleDirectory();
