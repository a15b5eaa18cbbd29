#pragma once
// The main screen's facts as the screens see them: its size in points (the main
// window's logical size) and its scale (the device pixel ratio). The main window keeps
// them current; tests set them directly.

#include <QSizeF>

namespace kit {

class Screen {
public:
    static QSizeF size();
    static double width() { return size().width(); }
    static double height() { return size().height(); }
    static double scale();
    // Desktop builds never run on a tablet.
    static bool isPad() { return false; }

    static void set(const QSizeF& sizeInPoints, double scale);
};

} // namespace kit
