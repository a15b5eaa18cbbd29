/*
 * Holds the main screen's size and scale in one function-local static, read and written through
 * Screen's statics.
 */
#include "kit/Screen.h"

#include <atomic>

namespace kit {

namespace {
struct MainScreen {
    QSizeF size{375, 667};
    double scale = 1.0;
};
MainScreen& mainScreen()
{
    static MainScreen screen;
    return screen;
}
} // namespace

QSizeF Screen::size() { return mainScreen().size; }
double Screen::scale() { return mainScreen().scale; }

void Screen::set(const QSizeF& sizeInPoints, double scale)
{
    mainScreen().size = sizeInPoints;
    // A scale of zero or below becomes 1.
    mainScreen().scale = scale > 0 ? scale : 1.0;
}

} // namespace kit
