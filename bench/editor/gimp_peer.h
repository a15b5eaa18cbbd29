#pragma once
// GIMP as the peer for brushing (Debian's `gimp`, installed by hand for this comparison; the
// build does not need it): started on a photo with a configuration folder of its own, in one
// window without docks laid over the whole given rectangle from the display's corner, the
// photo fitted to it and its smudge tool chosen with a brush of the given size in the
// photo's pixels.

#include <string>
#include <sys/types.h>

class FakePointer;

class GimpPeer {
public:
    GimpPeer() = default;
    ~GimpPeer();
    GimpPeer(const GimpPeer&) = delete;
    GimpPeer& operator=(const GimpPeer&) = delete;

    // False (with the reason in *why) when GIMP is not installed or its window did not show
    // the photo within a minute.
    bool open(const std::string& photo, int width, int height, int brushSize, FakePointer& pointer, std::string* why);
    // Lays the window over width x height again and fits the photo to it.
    void resize(int width, int height, FakePointer& pointer);
    // Ends GIMP and everything it started.
    void close();
    bool isOpen() const { return pid_ > 0; }

    // The zoom at which GIMP fits a photo to a window of that size (its menus, tabs, rulers
    // and status bar take a fixed border).
    static double fitZoom(int photoWidth, int photoHeight, int width, int height);

private:
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    std::string folder_;
};
