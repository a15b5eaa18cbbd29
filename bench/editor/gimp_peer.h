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

    // The resident memory of the open GIMP, its own process and its plug-ins' together, in
    // MiB (0 when none is open).
    double residentMiB() const;
    // GIMP without a window (gimp-console in batch mode) loads the photo and saves it as a
    // Photoshop document at `document`, as its File > Export does: the wall time from its
    // start to its exit and the largest resident memory its processes held at once (sampled
    // every 10 ms), in MiB. False (with the reason in *why) when it is not installed or wrote
    // no document.
    static bool saveDocument(const std::string& photo, const std::string& document, double* seconds,
                             double* peakMiB, std::string* why);

private:
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    std::string folder_;
};
