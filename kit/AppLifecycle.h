#pragma once
// The application's "did enter background" and "will terminate" moments on the desktop:
// the main window is minimised, or the application quits. Both are posted on the
// default notification centre.

#include <QObject>
#include <QPointer>

class QWidget;

namespace kit {

inline constexpr const char* kDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
inline constexpr const char* kWillTerminateNotification = "ApplicationWillTerminate";

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QWidget* mainWindow, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterBackground();

    QPointer<QWidget> window_;
    bool inBackground_ = false;
};

} // namespace kit
