#pragma once
// The circular progress of a demo picture's download over the browser, with its cancel
// button. It appears with the first progress, stays centred on the screen, and shrinks and
// fades away when the download ends or is cancelled.

#include "MVProgressIndicator.h"

#include <QPointer>
#include <functional>

namespace kit {
class View;
}

class DemoDownloadIndicator {
public:
    explicit DemoDownloadIndicator(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

    void setProgress(kit::View* screen, double progress);
    void dismiss();
    void centreIn(const QRectF& bounds);
    MVProgressIndicator* indicator() const { return indicator_; }

private:
    std::function<void()> cancel_;
    QPointer<MVProgressIndicator> indicator_;
};
