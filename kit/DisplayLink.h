#pragma once
// A per-frame callback with timestamps, like a display refresh link. It pauses while
// its window is inactive or minimised and resumes when the window comes back.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

namespace kit {

class DisplayLink : public QObject {
    Q_OBJECT
public:
    // timestamp: seconds since the link was made; duration: the nominal frame length.
    using Callback = std::function<void(double timestamp, double duration)>;

    DisplayLink(QWidget* window, Callback callback, QObject* parent = nullptr);

    void start();
    void stop();            // stops for good until start()
    bool isRunning() const { return timer_.isActive(); }
    bool isPaused() const { return paused_; }
    double frameDuration() const { return 1.0 / 60.0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePaused();
    void tick();

    QPointer<QWidget> window_;
    Callback callback_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool started_ = false;
    bool paused_ = false;
    bool everActive_ = false;
};

} // namespace kit
